// The plot of one line: the input above, the pseudo-magnetic result below
// (with a measured magnetic profile over it when one is chosen, on an axis of
// its own where its unit differs), against distance along the line in km.
// Drawn with QPainter, so the same drawing goes to the screen, to PNG and to
// SVG. On the screen: zoom (wheel, a rubber band dragged with the left
// button), pan (drag with the right or middle button, or Shift and the
// left), reset (double click, Home), a read-out of the samples under the
// cursor, and the widget's palette, dark or light.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace brisandel::gui {

struct PlotSeries {
    std::vector<double> values;  // per sample; NaN leaves a gap
    QString legend;
    QColor color;
    bool dashed = false;
    int axis = 0;  // 0: the panel's left axis, 1: its right axis
    QString unit;  // for the read-out
};

struct PlotPanelData {
    QString yLabel;   // with its unit
    QString y2Label;  // the right axis' label; its series have axis 1
    std::vector<PlotSeries> series;
};

struct PlotData {
    QString title;
    QString subtitle;  // the file, the line and the settings: drawn on exported figures
    std::vector<double> distanceKm;
    std::vector<double> x, y;  // the samples' coordinates, for the read-out; may be empty
    PlotPanelData top, bottom;
};

// The plot's colours: the screen's palette, or paper for an exported figure.
struct PlotColors {
    QColor background, text, grid, frame, band;
    static PlotColors paper();
    static PlotColors of(const QPalette& palette);
};

class PlotView : public QWidget {
    Q_OBJECT
public:
    explicit PlotView(QWidget* parent = nullptr);
    // New data; the zoom is kept where keepZoom (another line of the same
    // survey) and the range still overlaps the data, else reset.
    void setData(PlotData data, bool keepZoom = false);
    const PlotData& data() const { return data_; }
    void render(QPainter& painter, const QRect& area, const PlotColors& colors, bool exported) const;
    // By the extension: .png or .svg; false when the file cannot be written.
    bool save(const QString& path, QString* error) const;
    QSize sizeHint() const override { return {720, 480}; }

    // The distance range shown (km), and setting it; reset shows all.
    std::pair<double, double> xRange() const;
    void setXRange(double lo, double hi);
    void resetZoom();
    bool zoomed() const { return zoom_.has_value(); }
    // The y range a panel's axis is drawn with (0 top, 1 bottom; axis 0 or
    // 1), with its margin: the series' range and a twentieth of it either side.
    std::pair<double, double> yRange(int panel, int axis) const;
    // Where a panel's plot box lies in this widget.
    QRectF plotBox(int panel) const;
    // What the read-out says for the sample nearest to a point of the widget
    // (distance, x/y, every series' value); empty outside the plot boxes.
    QString readoutAt(QPoint point) const;

signals:
    void readout(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::pair<double, double> fullXRange() const;
    double distanceAt(double px) const;

    PlotData data_;
    std::optional<std::pair<double, double>> zoom_;
    // A drag under way: rubber band from its start, or a pan.
    std::optional<QPoint> bandStart_, panStart_;
    std::pair<double, double> panFrom_{0.0, 0.0};
    QPoint pointer_;
};

}  // namespace brisandel::gui
