#pragma once

#include <QIcon>

// The program's icon for its windows, at the hicolor theme's sizes: the
// installed theme's where it has the icon, else the same drawing built in.
//
// Both are PNG files, read as PNG outright. Qt's own ways take longer than
// the window's whole first frame: QIcon::fromTheme() parses the theme's index
// of several hundred folders, and loading an icon file asks every image
// plugin whether it reads PNG, which loads them all, the SVG and JPEG
// libraries among them. A theme that has the icon only as an SVG is still
// followed, through Qt's SVG icon engine.
QIcon AppIcon(const QString& name);
