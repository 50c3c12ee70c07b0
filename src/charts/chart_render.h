// A chart as a picture: SVG for pages and files, PNG for files. The SVG is
// one <svg> element, ready to stand inside an HTML page; a chart's hover
// texts become <title> elements over their areas, so a browser shows them as
// the window shows its tooltips.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "chart_panel.h"

namespace tarkel::charts {

// The panel laid out at `size` and drawn as one <svg> element (no XML
// prolog). Its element identifiers start with idPrefix, so that several
// pictures can share a page.
QByteArray RenderSvg(ChartPanel& panel, QSize size, const QString& idPrefix);

// The panel laid out at `size` and drawn on white, `scale` times as many pixels.
QImage RenderImage(ChartPanel& panel, QSize size, qreal scale = 1.0);

// Saves the chart as the file's ending says, ".png" or ".svg". Empty on
// success, otherwise why not.
QString SaveChart(ChartPanel& panel, QSize size, const QString& path);

}  // namespace tarkel::charts
