/*
 * Draws two stacked panels over a shared distance axis and turns mouse, wheel and key input into
 * changes of the x range shown. render is the one drawing path: paintEvent calls it with the
 * palette's colours, save with paper colours on an SVG or PNG device. An unset zoom_ stands for
 * the whole line, and setXRange is the one place that gives it a value, after checking and
 * clamping. layoutOf places the panels both for drawing and for the mouse code, so the two must be
 * given the same arguments to agree.
 */
#include "PlotView.h"

#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brisandel::gui {

namespace {

// Starts inverted, so the first finite value sets both ends and a range that received none stays
// invalid. NaN and infinities are skipped, so a gap in a series does not affect its axis.
struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v)
    {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool valid() const { return lo <= hi; }
};

// A twentieth of the range on either side, so that no curve runs along the
// frame; a flat series gets a tenth of its value (or 1) either side.
Range withMargin(Range r)
{
    // No samples give 0 to 1, so that the pixel mapping still has a width to divide by. A flat 50
    // gives 45 to 55, and 0 to 100 gives -5 to 105.
    if (!r.valid()) return {0.0, 1.0};
    if (r.hi == r.lo) {
        const double pad = r.lo == 0.0 ? 1.0 : std::abs(r.lo) * 0.1;
        return {r.lo - pad, r.hi + pad};
    }
    const double pad = (r.hi - r.lo) / 20.0;
    return {r.lo - pad, r.hi + pad};
}

// Ticks at 1, 2 or 5 times a power of ten, about `count` of them.
std::vector<double> ticks(Range r, int count)
{
    const double raw = (r.hi - r.lo) / count;
    // Written as a negation so that NaN is refused too.
    if (!(raw > 0.0) || !std::isfinite(raw)) return {};
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    // The smallest step not below the raw one is taken. For -5 to 105 with count 5, raw is 22 and
    // mag is 10, so the step is 50 and the ticks are 0, 50 and 100.
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (raw <= f * mag) {
            step = f * mag;
            break;
        }
    std::vector<double> out;
    // The small tolerance keeps a last tick that rounding has pushed just past the end, and turns
    // a near-zero remainder of the summing into a plain 0 for its label.
    for (double t = std::ceil(r.lo / step) * step; t <= r.hi + step * 1e-9; t += step)
        out.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    return out;
}

QString tickText(double v) { return QString::number(v, 'g', 6); }

bool hasAxis(const PlotPanelData& panel, int axis)
{
    return std::any_of(panel.series.begin(), panel.series.end(), [&](const PlotSeries& s) { return s.axis == axis; });
}

// The y range of one axis over the samples shown (all where none are).
Range axisRange(const PlotPanelData& panel, int axis, const std::vector<double>& x, Range xr)
{
    Range r;
    for (const PlotSeries& s : panel.series) {
        if (s.axis != axis) continue;
        for (std::size_t i = 0; i < s.values.size(); ++i)
            if (i >= x.size() || (x[i] >= xr.lo && x[i] <= xr.hi)) r.add(s.values[i]);
    }
    // A zoom into a gap leaves no value in view; the axis then takes the whole series instead of
    // falling to 0 to 1.
    if (!r.valid())
        for (const PlotSeries& s : panel.series)
            if (s.axis == axis)
                for (double v : s.values) r.add(v);
    return withMargin(r);
}

// valid stays false, and both boxes empty, where the area is too small to draw in.
struct Layout {
    QRectF top, bottom;
    bool valid = false;
};

// A series' colour, lighter on a dark background so that it stands out.
QColor seriesColor(const PlotSeries& s, const PlotColors& colors)
{
    return colors.background.lightness() < 128 ? s.color.lighter(160) : s.color;
}

Layout layoutOf(const QRectF& area, const QFontMetricsF& fm, const PlotData& d, bool exported)
{
    Layout l;
    // A right axis in either panel widens the right margin of both, so that the boxes keep the
    // same left edge and width and equal distances line up.
    const bool right = hasAxis(d.top, 1) || hasAxis(d.bottom, 1);
    const double left = area.left() + 78, rightEdge = area.right() - (right ? 78 : 16);
    const double titleLines = exported && !d.subtitle.isEmpty() ? 3.0 : 2.0;
    const double top = area.top() + titleLines * fm.height() + 6, bottom = area.bottom() - 2.8 * fm.height();
    const double gap = 1.2 * fm.height();
    // With a height of 640, a font height of 16 and two title lines, top is 38, bottom 595.2 and
    // the gap 19.2, which leaves 269 for each panel.
    const double h = (bottom - top - gap) / 2;
    if (h <= 10 || rightEdge - left <= 10) return l;
    l.top = QRectF(left, top, rightEdge - left, h);
    l.bottom = QRectF(left, top + h + gap, rightEdge - left, h);
    l.valid = true;
    return l;
}

void drawPanel(QPainter& p, const QRectF& box, const PlotPanelData& panel, const std::vector<double>& x, Range xr,
               bool xLabels, const QString& xLabel, const PlotColors& colors)
{
    // Taken from the samples within xr, so the y axes rescale as the user zooms or pans.
    const Range yr[2] = {axisRange(panel, 0, x, xr), axisRange(panel, 1, x, xr)};
    const bool second = hasAxis(panel, 1);
    const std::vector<double> yt = ticks(yr[0], 5);
    const std::vector<double> xt = ticks(xr, 8);
    const QFontMetricsF fm(p.font());
    auto px = [&](double v) { return box.left() + (v - xr.lo) / (xr.hi - xr.lo) * box.width(); };
    // Pixel y grows downwards, so values are measured up from the bottom edge.
    auto py = [&](double v, int axis) {
        const Range& r = yr[axis];
        return box.bottom() - (v - r.lo) / (r.hi - r.lo) * box.height();
    };

    p.setPen(QPen(colors.grid, 1));
    // The horizontal grid follows the left axis only; the right axis gets labels without lines, as
    // its ticks fall at other heights.
    for (double t : yt) p.drawLine(QPointF(box.left(), py(t, 0)), QPointF(box.right(), py(t, 0)));
    for (double t : xt) p.drawLine(QPointF(px(t), box.top()), QPointF(px(t), box.bottom()));
    p.setPen(QPen(colors.frame, 1));
    p.drawRect(box);
    p.setPen(colors.text);
    for (double t : yt) {
        const QString s = tickText(t);
        p.drawText(QPointF(box.left() - 6 - fm.horizontalAdvance(s), py(t, 0) + fm.ascent() / 2 - 1), s);
    }
    if (second)
        for (double t : ticks(yr[1], 5))
            p.drawText(QPointF(box.right() + 6, py(t, 1) + fm.ascent() / 2 - 1), tickText(t));
    if (xLabels) {
        for (double t : xt) {
            const QString s = tickText(t);
            p.drawText(QPointF(px(t) - fm.horizontalAdvance(s) / 2, box.bottom() + fm.height()), s);
        }
        p.drawText(QPointF(box.center().x() - fm.horizontalAdvance(xLabel) / 2, box.bottom() + 2.2 * fm.height()),
                   xLabel);
    }
    p.save();
    // After the turn by -90 degrees text runs upwards, so it starts half its length below the
    // centre. The right label turns the other way and starts above it.
    p.translate(box.left() - 58, box.center().y() + fm.horizontalAdvance(panel.yLabel) / 2);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), panel.yLabel);
    p.restore();
    if (second) {
        p.save();
        p.translate(box.right() + 66, box.center().y() - fm.horizontalAdvance(panel.y2Label) / 2);
        p.rotate(90);
        p.drawText(QPointF(0, 0), panel.y2Label);
        p.restore();
    }

    p.save();
    // Samples outside the x range stay in the path, so that a curve runs on to the frame when
    // zoomed; the clip cuts off the rest.
    p.setClipRect(box);
    for (const PlotSeries& s : panel.series) {
        QPainterPath path;
        bool drawing = false;
        for (std::size_t i = 0; i < s.values.size() && i < x.size(); ++i) {
            // A gap lifts the pen: 1, 2, NaN, 4, 5 is drawn as two separate pieces.
            if (!std::isfinite(s.values[i])) {
                drawing = false;
                continue;
            }
            const QPointF pt(px(x[i]), py(s.values[i], s.axis));
            if (drawing)
                path.lineTo(pt);
            else
                path.moveTo(pt);
            drawing = true;
        }
        QPen pen(seriesColor(s, colors), 1.6);
        if (s.dashed) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawPath(path);
    }
    p.restore();

    // Legend, top left inside the panel.
    double y = box.top() + fm.height();
    for (const PlotSeries& s : panel.series) {
        QPen pen(seriesColor(s, colors), 1.6);
        if (s.dashed) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawLine(QPointF(box.left() + 8, y - fm.ascent() / 3), QPointF(box.left() + 32, y - fm.ascent() / 3));
        p.setPen(colors.text);
        p.drawText(QPointF(box.left() + 38, y), s.legend + (s.axis == 1 ? QStringLiteral(" (right axis)") : QString()));
        y += fm.height();
    }
}

}  // namespace

PlotColors PlotColors::paper()
{
    return {Qt::white, Qt::black, QColor(225, 225, 225), Qt::black, QColor(60, 120, 220, 60)};
}

PlotColors PlotColors::of(const QPalette& palette)
{
    // A white base with black text gives 255 * 4 / 5 = 204 in each grid channel.
    const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
    // The grid a fifth of the way from the background to the text.
    const QColor grid((base.red() * 4 + text.red()) / 5, (base.green() * 4 + text.green()) / 5,
                      (base.blue() * 4 + text.blue()) / 5);
    QColor band = palette.color(QPalette::Highlight);
    // Translucent, because the band is filled over the finished curves.
    band.setAlpha(60);
    return {base, text, grid, text, band};
}

PlotView::PlotView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plot"));
    setMinimumSize(360, 260);
    // Without tracking, moves would arrive only while a button is held, and the read-out follows
    // the bare pointer.
    setMouseTracking(true);
    // A click gives the focus that keyPressEvent needs to receive Home.
    setFocusPolicy(Qt::ClickFocus);
    setToolTip(QStringLiteral("Wheel: zoom; drag: zoom to a range; right drag or Shift+drag: pan; "
                              "double click or Home: the whole line"));
}

void PlotView::setData(PlotData data, bool keepZoom)
{
    // Stored before the zoom is checked, since fullXRange reads data_. A zoom of 2 to 3 does not
    // survive a line of 0 to 2, as touching at the end is not overlap.
    data_ = std::move(data);
    if (zoom_) {
        const auto [lo, hi] = fullXRange();
        if (!keepZoom || zoom_->second <= lo || zoom_->first >= hi) zoom_.reset();
    }
    update();
}

std::pair<double, double> PlotView::fullXRange() const
{
    Range r;
    for (double v : data_.distanceKm) r.add(v);
    // A width above zero is kept even without real extent: no distances give 0 to 1, a single
    // sample at 3 gives 2.5 to 3.5.
    if (!r.valid()) return {0.0, 1.0};
    if (r.hi == r.lo) return {r.lo - 0.5, r.hi + 0.5};
    return {r.lo, r.hi};
}

std::pair<double, double> PlotView::xRange() const { return zoom_ ? *zoom_ : fullXRange(); }

void PlotView::setXRange(double lo, double hi)
{
    // An empty, reversed or non-finite range leaves the view as it is.
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return;
    const auto [fullLo, fullHi] = fullXRange();
    // Not past the line's ends, and not narrower than a millionth of it.
    const double width = std::max(hi - lo, (fullHi - fullLo) * 1e-6);
    // A range as wide as the line unsets the zoom, so that zoomed() says false. It also ensures
    // that the upper bound of the clamp below is not under its lower one.
    if (width >= fullHi - fullLo) {
        resetZoom();
        return;
    }
    // The range slides back inside and keeps its width: on a line of 0 to 10, a request for 8 to
    // 12 becomes 6 to 10.
    lo = std::clamp(lo, fullLo, fullHi - width);
    zoom_ = std::make_pair(lo, lo + width);
    update();
}

void PlotView::resetZoom()
{
    zoom_.reset();
    update();
}

std::pair<double, double> PlotView::yRange(int panel, int axis) const
{
    const auto [lo, hi] = xRange();
    const Range r = axisRange(panel == 0 ? data_.top : data_.bottom, axis, data_.distanceKm, Range{lo, hi});
    return {r.lo, r.hi};
}

QRectF PlotView::plotBox(int panel) const
{
    // The last argument must match the one paintEvent passes to render, or the boxes would be off
    // by the subtitle's line.
    const Layout l = layoutOf(QRectF(rect()), QFontMetricsF(font()), data_, false);
    if (!l.valid) return {};
    return panel == 0 ? l.top : l.bottom;
}

double PlotView::distanceAt(double px) const
{
    // Either panel would do, as both have the same left edge and width. This is the inverse of px
    // in drawPanel.
    const QRectF box = plotBox(1);
    const auto [lo, hi] = xRange();
    return lo + (px - box.left()) / box.width() * (hi - lo);
}

QString PlotView::readoutAt(QPoint point) const
{
    const QRectF top = plotBox(0), bottom = plotBox(1);
    if (data_.distanceKm.empty() || !(top.contains(point) || bottom.contains(point))) return {};
    const double d = distanceAt(point.x());
    // The nearest sample along the line.
    const auto& xs = data_.distanceKm;
    // A full scan, so the distances need not be sorted; of two equally near samples the earlier
    // wins.
    std::size_t best = 0;
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (std::abs(xs[i] - d) < std::abs(xs[best] - d)) best = i;
    QString s = QStringLiteral("%1 km").arg(QString::number(xs[best], 'f', 3));
    if (best < data_.x.size() && best < data_.y.size())
        s += QStringLiteral("; x %1, y %2")
                 .arg(QString::number(data_.x[best], 'f', 1), QString::number(data_.y[best], 'f', 1));
    for (const PlotPanelData* panel : {&data_.top, &data_.bottom})
        for (const PlotSeries& series : panel->series) {
            // A series shorter than the distances reads as a gap past its end.
            const double v = best < series.values.size() ? series.values[best] : std::nan("");
            s += QStringLiteral("; %1 %2").arg(series.legend,
                                               std::isfinite(v) ? QString::number(v, 'g', 6) : QStringLiteral("(gap)"));
            if (!series.unit.isEmpty() && std::isfinite(v)) s += QLatin1Char(' ') + series.unit;
        }
    return s;
}

void PlotView::render(QPainter& p, const QRect& area, const PlotColors& colors, bool exported) const
{
    p.fillRect(area, colors.background);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(p.font());
    p.setPen(colors.text);
    QFont bold = p.font();
    bold.setBold(true);
    // The bold font is for the title only; restoring brings back the plain one that fm measures
    // and the panels use.
    p.save();
    p.setFont(bold);
    p.drawText(QRectF(area.left(), area.top() + 4, area.width(), fm.height() + 4), Qt::AlignHCenter, data_.title);
    p.restore();
    if (exported && !data_.subtitle.isEmpty())
        p.drawText(QRectF(area.left() + 8, area.top() + 4 + fm.height() + 2, area.width() - 16, fm.height() + 4),
                   Qt::AlignHCenter | Qt::TextSingleLine,
                   fm.elidedText(data_.subtitle, Qt::ElideRight, area.width() - 16));
    const Layout l = layoutOf(QRectF(area), fm, data_, exported);
    if (!l.valid) return;
    const auto [lo, hi] = xRange();
    const Range xr{lo, hi};
    drawPanel(p, l.top, data_.top, data_.distanceKm, xr, false, {}, colors);
    drawPanel(p, l.bottom, data_.bottom, data_.distanceKm, xr, true, QStringLiteral("distance along the line (km)"),
              colors);
}

void PlotView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const PlotColors colors = PlotColors::of(palette());
    render(p, rect(), colors, false);
    if (bandStart_) {
        const QRectF box = plotBox(1);
        // Held to the box, so that a drag beyond the frame does not paint over the labels. The
        // band runs from the top of the upper panel to the bottom of the lower.
        const double a = std::clamp<double>(bandStart_->x(), box.left(), box.right());
        const double b = std::clamp<double>(pointer_.x(), box.left(), box.right());
        const QRectF band(std::min(a, b), plotBox(0).top(), std::abs(b - a), box.bottom() - plotBox(0).top());
        p.fillRect(band, colors.band);
    }
}

void PlotView::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 units for one notch of a common wheel; finer devices give fractions of a
    // step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0 || data_.distanceKm.empty()) return;
    // Each step a fifth narrower (or wider), about the distance under the cursor.
    const double at = distanceAt(event->position().x());
    const auto [lo, hi] = xRange();
    // Both ends move towards the cursor in proportion, so the distance under it stays in place.
    // With 0 to 10 shown and the cursor at 4, one step gives 0.8 to 8.8.
    const double f = std::pow(0.8, steps);
    setXRange(at - (at - lo) * f, at + (hi - at) * f);
    event->accept();
}

void PlotView::mousePressEvent(QMouseEvent* event)
{
    pointer_ = event->position().toPoint();
    const bool pan = event->button() == Qt::RightButton || event->button() == Qt::MiddleButton ||
                     (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (pan) {
        panStart_ = pointer_;
        // The range at the press is the base for the whole drag. Each move is worked out from it
        // and not from the last view, so rounding and clamping do not add up.
        panFrom_ = xRange();
    } else if (event->button() == Qt::LeftButton) {
        bandStart_ = pointer_;
    }
}

void PlotView::mouseMoveEvent(QMouseEvent* event)
{
    pointer_ = event->position().toPoint();
    if (panStart_) {
        const QRectF box = plotBox(1);
        // Dragging right shows smaller distances: a tenth of the box width with 2 to 4 shown gives
        // 1.8 to 3.8.
        const double shift = (pointer_.x() - panStart_->x()) / box.width() * (panFrom_.second - panFrom_.first);
        if (zoom_ || shift != 0.0) setXRange(panFrom_.first - shift, panFrom_.second - shift);
    }
    // The band is drawn from pointer_, so each move needs a repaint; a pan gets its own through
    // setXRange.
    if (bandStart_) update();
    emit readout(readoutAt(pointer_));
}

void PlotView::mouseReleaseEvent(QMouseEvent* event)
{
    pointer_ = event->position().toPoint();
    if (bandStart_) {
        // A band of a few pixels is a click, not a range.
        if (std::abs(pointer_.x() - bandStart_->x()) >= 4) {
            // Both ends are converted before setXRange changes the range that distanceAt relies
            // on. Ordering them lets a drag to the left work like one to the right.
            const double a = distanceAt(bandStart_->x()), b = distanceAt(pointer_.x());
            setXRange(std::min(a, b), std::max(a, b));
        }
        bandStart_.reset();
        update();
    }
    panStart_.reset();
}

void PlotView::mouseDoubleClickEvent(QMouseEvent*) { resetZoom(); }

void PlotView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Home) {
        resetZoom();
        return;
    }
    // Other keys go to the base class, which lets them pass on to the parent.
    QWidget::keyPressEvent(event);
}

// The empty text tells receivers that no sample is under the pointer.
void PlotView::leaveEvent(QEvent*) { emit readout(QString()); }

bool PlotView::save(const QString& path, QString* error) const
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QSize size(960, 640);
    // Written beside the target and renamed into place, as every output.
    QSaveFile file(path);
    // Checked before the file is opened, so a wrong extension writes nothing. error may be null
    // here and below.
    if (suffix != QLatin1String("svg") && suffix != QLatin1String("png")) {
        if (error) *error = QStringLiteral("cannot write '%1': a plot is .png or .svg").arg(path);
        return false;
    }
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("cannot write '%1': %2").arg(path, file.errorString());
        return false;
    }
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(data_.title);
        svg.setDescription(data_.subtitle);
        // Declared after svg, so it is destroyed first and ends the drawing while the generator
        // and file still exist. The SVG output is completed at that point, which must come before
        // the commit.
        QPainter p(&svg);
        render(p, QRect(QPoint(0, 0), size), PlotColors::paper(), true);
    } else {
        // 1920 by 1280 pixels at a ratio of 2, so the painter still works in 960 by 640 units and
        // the layout is that of the SVG, only sharper.
        QImage image(size * 2, QImage::Format_RGB32);
        image.setDevicePixelRatio(2.0);
        QPainter p(&image);
        render(p, QRect(QPoint(0, 0), size), PlotColors::paper(), true);
        // Ended by hand so that the drawing is finished before the image is encoded.
        p.end();
        image.save(&file, "PNG");
    }
    // Only here does the new file take the target's place; after an earlier write error commit
    // returns false and the old file stays.
    if (!file.commit()) {
        if (error) *error = QStringLiteral("cannot write '%1': %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace brisandel::gui
