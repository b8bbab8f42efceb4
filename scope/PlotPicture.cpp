// The plot's picture to a file, and the window's File > Export picture.
#include "PlotPicture.h"

#include "ScopeWindow.h"
#include "TracePlot.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QSvgGenerator>

namespace {

// The form of SavePlotPicture's errors, path first. An empty string from it means that the picture
// was saved.
QString Failed(const QString& path, const QString& reason) {
    return QStringLiteral("%1: %2").arg(path, reason);
}

// The drawing in logical pixels, its fonts at the plot's resolution, so that
// text takes the room it takes on screen.
bool WriteSvg(const TracePlot& plot, QIODevice& device) {
    QSvgGenerator svg;
    svg.setOutputDevice(&device);
    // Size and view box are both the widget's own, so one unit in the SVG is one logical pixel of
    // the plot.
    svg.setSize(plot.size());
    svg.setViewBox(plot.rect());
    svg.setResolution(plot.logicalDpiY());
    svg.setTitle(plot.window()->windowTitle());
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    plot.Render(painter);
    // Ended by hand rather than by the destructor, so that the SVG is complete before the caller
    // commits the file and a failure can be returned.
    return painter.end();
}

} // namespace

QString SavePlotPicture(TracePlot& plot, const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        return Failed(path, ScopeWindow::tr("not a picture's name: it must end in .png or .svg"));
    // QSaveFile writes to a temporary file and puts it in place of path only in commit(), so until
    // then an existing picture stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failed(path, file.errorString());
    // The PNG is grabbed from the widget as pixels, while the SVG is drawn anew through Render.
    // The suffix was checked above, so what is not png is svg.
    const bool written = suffix == QLatin1String("png") ? plot.grab().toImage().save(&file, "PNG")
                                                        : WriteSvg(plot, file);
    if (!written) {
        file.cancelWriting();
        return Failed(path, file.error() != QFileDevice::NoError
                                ? file.errorString()
                                : ScopeWindow::tr("the picture could not be drawn"));
    }
    if (!file.commit())
        return Failed(path, file.errorString());
    return {};
}

QString ScopeWindow::ExportPicture(const QString& path) {
    return SavePlotPicture(*plot, path);
}

void ScopeWindow::ExportPictureClicked() {
    const QString svg = tr("SVG image (*.svg)");
    QString filter;
    QString path =
        QFileDialog::getSaveFileName(this, tr("Export picture"), QString(),
                                     tr("PNG image (*.png)") + QStringLiteral(";;") + svg, &filter);
    if (path.isEmpty())
        return;
    // A name without an ending gets the kind chosen.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    const QString error = ExportPicture(path);
    if (!error.isEmpty()) {
        ShowStatus(error);
        QMessageBox::critical(this, QCoreApplication::applicationName(), error);
        return;
    }
    ShowStatus(tr("Saved the picture to %1").arg(path));
}
