/*
 * Draws two panels, one above the other, over a shared distance axis, on the screen or into a
 * file. setData stores the data and asks for a repaint; paintEvent and save both go through
 * render, so a saved plot has the same layout rules as the window. render places the panels, and
 * drawPanel scales, labels and draws each one with the help of Range and ticks.
 */
#include "PlotView.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brisandel::gui {

namespace {

// Starts inverted, with lo above hi, so the first finite value sets both ends and valid() stays
// false until then. NaN and infinities are skipped and cannot spoil the scale.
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

// Ticks at 1, 2 or 5 times a power of ten, about `count` of them.
std::vector<double> ticks(Range& r, int count)
{
    // The range is changed in place, so the caller scales with the same limits. No data gives 0 to
    // 1; a constant 50 gives 45 to 55, and a constant 0 gives -1 to 1, which keeps the scale's
    // divisor above zero.
    if (!r.valid()) r = {0.0, 1.0};
    if (r.hi == r.lo) {
        const double pad = r.lo == 0.0 ? 1.0 : std::abs(r.lo) * 0.1;
        r.lo -= pad;
        r.hi += pad;
    }
    // For 0 to 12 and a count of 5, raw is 2.4 and mag is 1; 2 is too small, so the step is 5 and
    // the ticks are 0, 5 and 10.
    const double raw = (r.hi - r.lo) / count;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (raw <= f * mag) {
            step = f * mag;
            break;
        }
    std::vector<double> out;
    // Starts at the first multiple of the step inside the range. The small tolerance keeps a last
    // tick that rounding has pushed just past hi, and turns a near-zero sum into a plain 0 for its
    // label.
    for (double t = std::ceil(r.lo / step) * step; t <= r.hi + step * 1e-9; t += step)
        out.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    return out;
}

// Six significant digits: 0.25 stays 0.25, and 1234567 becomes 1.23457e+06.
QString tickText(double v) { return QString::number(v, 'g', 6); }

void drawPanel(QPainter& p, const QRectF& box, const PlotPanelData& panel, const std::vector<double>& x, Range xr,
               bool xLabels, const QString& xLabel)
{
    Range yr;
    for (const PlotSeries& s : panel.series)
        for (double v : s.values) yr.add(v);
    // Must run before px and py are used, since they read the ranges that ticks may widen. xr is
    // this function's own copy, so the caller's range stays as it was.
    const std::vector<double> yt = ticks(yr, 5);
    const std::vector<double> xt = ticks(xr, 8);
    const QFontMetricsF fm(p.font());
    auto px = [&](double v) { return box.left() + (v - xr.lo) / (xr.hi - xr.lo) * box.width(); };
    // Screen y grows downwards, so values are measured up from the bottom: with a range of 0 to 10
    // and a box from 100 to 300, the value 5 lands at 200.
    auto py = [&](double v) { return box.bottom() - (v - yr.lo) / (yr.hi - yr.lo) * box.height(); };

    p.setPen(QPen(QColor(225, 225, 225), 1));
    for (double t : yt) p.drawLine(QPointF(box.left(), py(t)), QPointF(box.right(), py(t)));
    for (double t : xt) p.drawLine(QPointF(px(t), box.top()), QPointF(px(t), box.bottom()));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(box);
    for (double t : yt) {
        const QString s = tickText(t);
        p.drawText(QPointF(box.left() - 6 - fm.horizontalAdvance(s), py(t) + fm.ascent() / 2 - 1), s);
    }
    if (xLabels) {
        for (double t : xt) {
            const QString s = tickText(t);
            p.drawText(QPointF(px(t) - fm.horizontalAdvance(s) / 2, box.bottom() + fm.height()), s);
        }
        p.drawText(QPointF(box.center().x() - fm.horizontalAdvance(xLabel) / 2, box.bottom() + 2.2 * fm.height()),
                   xLabel);
    }
    p.save();
    // The origin moves half the label's length below the centre, so that after the rotation the
    // text runs upwards and is centred on the panel.
    p.translate(box.left() - 58, box.center().y() + fm.horizontalAdvance(panel.yLabel) / 2);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), panel.yLabel);
    p.restore();

    p.save();
    p.setClipRect(box);
    for (const PlotSeries& s : panel.series) {
        QPainterPath path;
        bool drawing = false;
        for (std::size_t i = 0; i < s.values.size() && i < x.size(); ++i) {
            // A value that is not finite breaks the curve: 1, 2, NaN, 4, 5 gives two separate
            // pieces, with no line across the gap.
            if (!std::isfinite(s.values[i])) {
                drawing = false;
                continue;
            }
            const QPointF pt(px(x[i]), py(s.values[i]));
            if (drawing)
                path.lineTo(pt);
            else
                path.moveTo(pt);
            drawing = true;
        }
        QPen pen(s.color, 1.6);
        if (s.dashed) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawPath(path);
    }
    p.restore();

    // Legend, top left inside the panel.
    double y = box.top() + fm.height();
    // Drawn after the curves and outside their clip, so the entries lie on top, one font height
    // apart.
    for (const PlotSeries& s : panel.series) {
        QPen pen(s.color, 1.6);
        if (s.dashed) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawLine(QPointF(box.left() + 8, y - fm.ascent() / 3), QPointF(box.left() + 32, y - fm.ascent() / 3));
        p.setPen(Qt::black);
        p.drawText(QPointF(box.left() + 38, y), s.legend);
        y += fm.height();
    }
}

}  // namespace

PlotView::PlotView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plot"));
    setMinimumSize(360, 260);
}

void PlotView::setData(PlotData data)
{
    data_ = std::move(data);
    update();
}

void PlotView::render(QPainter& p, const QRect& area) const
{
    p.fillRect(area, Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(p.font());
    p.setPen(Qt::black);
    QFont bold = p.font();
    bold.setBold(true);
    p.save();
    p.setFont(bold);
    p.drawText(QRectF(area.left(), area.top() + 4, area.width(), fm.height() + 4), Qt::AlignHCenter, data_.title);
    p.restore();
    Range xr;
    for (double v : data_.distanceKm) xr.add(v);
    // The left margin holds the tick labels and the rotated label, which drawPanel puts 58 pixels
    // left of the box; the bottom margin holds the x labels and the axis title.
    const double left = area.left() + 78, right = area.right() - 16;
    const double top = area.top() + 2 * fm.height() + 6, bottom = area.bottom() - 2.8 * fm.height();
    const double gap = 1.2 * fm.height();
    const double h = (bottom - top - gap) / 2;
    // In too small an area just the background and title are drawn.
    if (h <= 10 || right - left <= 10) return;
    // Both panels get the same edges and the same xr, so a distance stands at the same x in each;
    // the lower one carries the labels.
    drawPanel(p, QRectF(left, top, right - left, h), data_.top, data_.distanceKm, xr, false, {});
    drawPanel(p, QRectF(left, top + h + gap, right - left, h), data_.bottom, data_.distanceKm, xr, true,
              QStringLiteral("distance along the line (km)"));
}

void PlotView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    render(p, rect());
}

bool PlotView::save(const QString& path, QString* error) const
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QSize size(960, 640);
    // Written beside the target and renamed into place, as every output.
    QSaveFile file(path);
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
        // This painter ends with the block, which completes the SVG before the commit below.
        QPainter p(&svg);
        render(p, QRect(QPoint(0, 0), size));
    } else if (suffix == QLatin1String("png")) {
        // 1920 by 1280 pixels with a ratio of 2, so render still works in 960 by 640 units and
        // text keeps its proportions at double resolution.
        QImage image(size * 2, QImage::Format_RGB32);
        image.setDevicePixelRatio(2.0);
        QPainter p(&image);
        render(p, QRect(QPoint(0, 0), size));
        p.end();
        image.save(&file, "PNG");
    } else {
        // Discards the temporary file, so an unsupported suffix leaves nothing behind.
        file.cancelWriting();
        if (error) *error = QStringLiteral("cannot write '%1': a plot is .png or .svg").arg(path);
        return false;
    }
    if (!file.commit()) {
        if (error) *error = QStringLiteral("cannot write '%1': %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace brisandel::gui
