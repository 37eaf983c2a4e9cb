// The plot of one line: the input above, the pseudo-magnetic result below
// (with a measured magnetic profile over it when one is chosen), against
// distance along the line in km. Drawn with QPainter, so the same drawing
// goes to the screen, to PNG and to SVG.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

namespace brisandel::gui {

struct PlotSeries {
    std::vector<double> values;  // per sample; NaN leaves a gap
    QString legend;
    QColor color;
    bool dashed = false;
};

struct PlotPanelData {
    QString yLabel;  // with its unit
    std::vector<PlotSeries> series;
};

struct PlotData {
    QString title;
    std::vector<double> distanceKm;
    PlotPanelData top, bottom;
};

class PlotView : public QWidget {
    Q_OBJECT
public:
    explicit PlotView(QWidget* parent = nullptr);
    void setData(PlotData data);
    const PlotData& data() const { return data_; }
    void render(QPainter& painter, const QRect& area) const;
    // By the extension: .png or .svg; false when the file cannot be written.
    bool save(const QString& path, QString* error) const;
    QSize sizeHint() const override { return {720, 480}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlotData data_;
};

}  // namespace brisandel::gui
