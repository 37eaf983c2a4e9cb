"""Type hints of the brisandel package, made from its signatures and the table of settings (python/make_stub.py)."""

import datetime
from typing import Any, Dict, List, Literal, Optional, Sequence, Tuple, Union

__version__: str
DEFAULT_MAX_GAP: int

class BrisandelWarning(UserWarning): ...

def transform(
    data: Any,
    *args: Any,
    interval: Union[float, Sequence[float], None] = ...,
    type: Union[str, int, Sequence[Any], None] = ...,
    azimuth: Union[float, Sequence[float], None] = ...,
    offsets: Optional[Sequence[int]] = ...,
    max_gain: Optional[float] = ...,
    lowpass: Union[None, float, Literal['auto', 'auto-survey']] = ...,
    lowpass_order: Optional[float] = ...,
    survey_cutoff: Optional[float] = ...,
    pad: Optional[Literal['odd', 'mirror', 'zero', 'none']] = ...,
    taper: Optional[float] = ...,
    max_gap: Optional[int] = ...,
    on_long_gap: Literal['fail', 'split'] = ...,
    threads: Optional[int] = ...,
    report: bool = ...,
    zeros: Optional[float] = ...,
    direction: Optional[float] = ...,
    name: Optional[str] = ...,
    height: Optional[float] = ...,
    order: Optional[float] = ...,
    cutoff: Optional[float] = ...,
    top: Optional[float] = ...,
    bottom: Optional[float] = ...,
    field_declination: Optional[float] = ...,
    field_inclination: Optional[float] = ...,
    field_intensity: Optional[float] = ...,
    mag_type: Optional[Literal['induced', 'arbitrary']] = ...,
    mag_declination: Optional[float] = ...,
    mag_inclination: Optional[float] = ...,
    aux_declination: Optional[float] = ...,
    aux_inclination: Optional[float] = ...,
    density: Optional[float] = ...,
    susceptibility: Optional[float] = ...,
    **settings: Any,
) -> Any: ...

def pseudo_magnetic(
    gravity: Any,
    interval: Union[float, Sequence[float]],
    azimuth: Union[float, Sequence[float]],
    *,
    density: float,
    susceptibility: float,
    field_declination: float,
    field_inclination: float,
    field_intensity: float,
    mag_type: Literal['induced', 'arbitrary'] = ...,
    mag_declination: Optional[float] = ...,
    mag_inclination: Optional[float] = ...,
    offsets: Optional[Sequence[int]] = ...,
    lowpass: Union[None, float, Literal['auto', 'auto-survey']] = ...,
    lowpass_order: Optional[float] = ...,
    survey_cutoff: Optional[float] = ...,
    pad: Optional[Literal['odd', 'mirror', 'zero', 'none']] = ...,
    taper: Optional[float] = ...,
    max_gap: Optional[int] = ...,
    on_long_gap: Literal['fail', 'split'] = ...,
    threads: Optional[int] = ...,
    plugin: Optional[str] = ...,
    report: bool = ...,
) -> Any: ...

def filter(
    data: Any,
    *,
    density: float,
    susceptibility: float,
    field_declination: float,
    field_inclination: float,
    field_intensity: float,
    mag_type: Literal['induced', 'arbitrary'] = ...,
    mag_declination: Optional[float] = ...,
    mag_inclination: Optional[float] = ...,
    column: Optional[str] = ...,
    name: Optional[str] = ...,
    line_column: Optional[str] = ...,
    x_column: Optional[str] = ...,
    y_column: Optional[str] = ...,
    lon_column: Optional[str] = ...,
    lat_column: Optional[str] = ...,
    dim: Optional[str] = ...,
    interval: Optional[float] = ...,
    azimuth: Optional[float] = ...,
    resample: bool = ...,
    nodata: Union[None, float, Sequence[float]] = ...,
    max_gap: Optional[int] = ...,
    on_long_gap: Literal['fail', 'split'] = ...,
    on_bad_line: Literal['fail', 'skip'] = ...,
    lowpass: Union[None, float, Literal['auto', 'auto-survey']] = ...,
    lowpass_order: Optional[float] = ...,
    survey_cutoff: Optional[float] = ...,
    pad: Optional[Literal['odd', 'mirror', 'zero', 'none']] = ...,
    taper: Optional[float] = ...,
    threads: Optional[int] = ...,
    plugin: Optional[str] = ...,
    source: Optional[str] = ...,
    zeros: Optional[float] = ...,
    direction: Optional[float] = ...,
    report: bool = ...,
) -> Any: ...

def line_cutoffs(data: Any, *, threads: Optional[int] = ..., **table: Any) -> Any: ...

def spectrum(
    data: Any,
    *,
    column: Union[None, str, Sequence[str]] = ...,
    band: Optional[int] = ...,
    threads: Optional[int] = ...,
    report: bool = ...,
    **table: Any,
) -> Any: ...

def poisson(
    data: Any,
    *,
    gravity: Optional[str] = ...,
    magnetic: Any,
    window: float,
    field_declination: float,
    field_inclination: float,
    field_intensity: Optional[float] = ...,
    step: Optional[float] = ...,
    min_correlation: float = ...,
    solve_direction: bool = ...,
    trend: bool = ...,
    min_amplitude: Optional[float] = ...,
    direction_frame: Optional[float] = ...,
    mag_type: Literal['induced', 'arbitrary'] = ...,
    mag_declination: Optional[float] = ...,
    mag_inclination: Optional[float] = ...,
    lowpass: Union[None, float, Literal['auto', 'auto-survey']] = ...,
    lowpass_order: Optional[float] = ...,
    survey_cutoff: Optional[float] = ...,
    pad: Optional[Literal['odd', 'mirror', 'zero', 'none']] = ...,
    taper: Optional[float] = ...,
    threads: Optional[int] = ...,
    zeros: Optional[float] = ...,
    report: bool = ...,
    **table: Any,
) -> Any: ...

def survey_cutoff(cutoffs: Sequence[Optional[float]]) -> Optional[float]: ...

def igrf(
    longitude: Any,
    latitude: Any,
    altitude: Any,
    date: Union[None, str, float, datetime.date] = ...,
) -> Tuple[Any, Any, Any]: ...

def transforms() -> List[Dict[str, Any]]: ...
