// The plot's picture to a file.
#include "PlotPicture.h"

#include "TracePlot.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QSvgGenerator>

namespace {

QString Failed(const QString& path, const QString& reason) {
    return QStringLiteral("%1: %2").arg(path, reason);
}

// The drawing in logical pixels, its fonts at the plot's resolution, so that
// text takes the room it takes on screen.
bool WriteSvg(const TracePlot& plot, QIODevice& device) {
    // View box and size are the same rectangle, so one drawing unit is one logical pixel and
    // Render needs no scaling of its own.
    QSvgGenerator svg;
    svg.setOutputDevice(&device);
    svg.setSize(plot.size());
    svg.setViewBox(plot.rect());
    svg.setResolution(plot.logicalDpiY());
    svg.setTitle(plot.window()->windowTitle());
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    plot.Render(painter);
    // Ending the painter completes the SVG on the device, so it must come before the caller
    // commits the file.
    return painter.end();
}

} // namespace

QString SavePlotPicture(TracePlot& plot, const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Checked before the file is opened, so a wrong ending touches nothing on disk.
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        return Failed(
            path, QCoreApplication::translate("PlotPicture",
                                              "not a picture's name: it must end in .png or .svg"));
    // What is written goes to a temporary file until commit renames it; each return before that
    // leaves an existing picture as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failed(path, file.errorString());
    // grab paints the widget itself at its device pixel ratio, so on a screen scaled by 2 the PNG
    // has twice the logical width and height. The SVG goes through Render instead.
    const bool written = suffix == QLatin1String("png") ? plot.grab().toImage().save(&file, "PNG")
                                                        : WriteSvg(plot, file);
    if (!written) {
        file.cancelWriting();
        return Failed(path, file.error() != QFileDevice::NoError
                                ? file.errorString()
                                : QCoreApplication::translate("PlotPicture",
                                                              "the picture could not be drawn"));
    }
    // The rename can still fail after every byte was written, so its result decides whether the
    // picture counts as saved.
    if (!file.commit())
        return Failed(path, file.errorString());
    return {};
}
