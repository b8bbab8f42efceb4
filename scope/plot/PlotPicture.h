#pragma once

#include <QString>

class TracePlot;

// Writes plot as on screen to path, by its ending, in either case: .png, its
// pixels at the screen's scale; .svg, TracePlot::Render's drawing of the same
// size in logical pixels. The file is written beside path and renamed into
// place, so path is the old file or the whole new one. "" when written, else
// "PATH: reason".
QString SavePlotPicture(TracePlot& plot, const QString& path);
