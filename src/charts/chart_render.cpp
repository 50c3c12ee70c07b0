#include "chart_render.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSvgGenerator>
#include <algorithm>

namespace tarkel::charts {
namespace {

QRectF Whole(QSize size) { return QRectF(QPointF(0, 0), QSizeF(size)); }

QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

// Transparent rectangles over the hover areas, each with its text as a title.
QString HoverLayer(const QList<HoverArea>& areas) {
    if (areas.isEmpty()) return {};
    QString layer = QStringLiteral("<g class=\"hover\" fill=\"#000\" fill-opacity=\"0\">\n");
    for (const HoverArea& area : areas) {
        layer += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"><title>%5</title></rect>\n")
                     .arg(area.rect.x())
                     .arg(area.rect.y())
                     .arg(area.rect.width())
                     .arg(area.rect.height())
                     .arg(Escaped(area.text));
    }
    return layer + QStringLiteral("</g>\n");
}

}  // namespace

QByteArray RenderSvg(ChartPanel& panel, QSize size, const QString& idPrefix) {
    panel.Layout(QSizeF(size));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(Whole(size));
    // Font sizes in the picture as the scene laid its texts out on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        generator.setResolution(qRound(screen->logicalDotsPerInch()));
    generator.setTitle(Escaped(panel.Title()));  // written as it is given
    {
        QPainter painter(&generator);
        painter.setRenderHint(QPainter::Antialiasing);
        panel.Scene().render(&painter, Whole(size), Whole(size));
    }
    QString svg = QString::fromUtf8(buffer.data());
    // The element alone: the prolog has no place inside a page.
    svg.remove(0, std::max<qsizetype>(0, svg.indexOf(QLatin1String("<svg"))));
    // Its size in pixels, so that it is drawn at the size it was laid out for.
    const qsizetype tagEnd = svg.indexOf(QLatin1Char('>'));
    QString tag = svg.left(tagEnd);
    static const QRegularExpression width(QStringLiteral(R"( width="[^"]*")"));
    static const QRegularExpression height(QStringLiteral(R"( height="[^"]*")"));
    tag.replace(width, QStringLiteral(" width=\"%1\"").arg(size.width()));
    tag.replace(height, QStringLiteral(" height=\"%1\"").arg(size.height()));
    svg.replace(0, tagEnd, tag);
    // A reader without the font Qt used still draws sans-serif text.
    static const QRegularExpression family(QStringLiteral(R"re(font-family="([^"]*)")re"));
    svg.replace(family, QStringLiteral("font-family=\"\\1, sans-serif\""));
    // Several pictures share one page: their gradient names must not clash.
    if (!idPrefix.isEmpty()) {
        static const QRegularExpression id(QStringLiteral(R"re(\bid="([^"]*)")re"));
        static const QRegularExpression reference(QStringLiteral(R"(url\(#([^)]*)\))"));
        svg.replace(id, QStringLiteral("id=\"%1-\\1\"").arg(idPrefix));
        svg.replace(reference, QStringLiteral("url(#%1-\\1)").arg(idPrefix));
    }
    const qsizetype end = svg.lastIndexOf(QLatin1String("</svg>"));
    if (end >= 0) svg.insert(end, HoverLayer(panel.HoverAreas()));
    return svg.toUtf8();
}

QImage RenderImage(ChartPanel& panel, QSize size, qreal scale) {
    panel.Layout(QSizeF(size));
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    panel.Scene().render(&painter, Whole(size), Whole(size));
    return image;
}

QString SaveChart(ChartPanel& panel, QSize size, const QString& path) {
    QByteArray content;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + RenderSvg(panel, size, QString());
    } else if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        QBuffer buffer(&content);
        buffer.open(QIODevice::WriteOnly);
        if (!RenderImage(panel, size, 2.0).save(&buffer, "PNG")) return QStringLiteral("cannot make the PNG picture");
    } else {
        return QStringLiteral("the file name ends in neither .png nor .svg");
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    file.write(content);
    if (!file.commit()) return file.errorString();
    return {};
}

}  // namespace tarkel::charts
