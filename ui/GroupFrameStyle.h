#pragma once

#include <QProxyStyle>

// Group boxes as on the system the layout comes from: the caption stands in
// the frame's top line, so the frame encloses everything laid out below the
// caption, as the gain items are. The style draws the frame's line through
// the caption's middle instead of below the caption; the caption, and
// everything else, is the base style's.
class GroupFrameStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
};
