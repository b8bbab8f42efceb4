/*
 * Paints a group box's frame with its top line through the middle of the caption. The frame is
 * drawn first; the base style then gets a copy of the option without the frame flag, so it adds
 * the caption and the rest on top and draws no second frame.
 */
#include "GroupFrameStyle.h"

#include <QPainter>
#include <QStyleOptionGroupBox>

void GroupFrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                         QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || !(box->subControls & SC_GroupBoxFrame)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect caption = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
    // With the box's top at 0 and a caption 17 high from there, the line lies at 8.
    const int line = box->text.isEmpty() ? option->rect.top() : caption.center().y();
    const QRectF frame = QRectF(option->rect.adjusted(0, line - option->rect.top(), 0, 0))
                             .adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The base style's frame: a faint shade inside a darker line.
    const QColor ink = option->palette.color(QPalette::WindowText);
    QColor fill = ink;
    fill.setAlpha(10);
    QColor edge = ink;
    edge.setAlpha(60);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(frame, 2, 2);
    // The line stops either side of the caption.
    if (!box->text.isEmpty())
        painter->setClipRegion(QRegion(option->rect) - caption.adjusted(-2, 0, 2, 0));
    painter->setPen(edge);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(frame, 2, 2);
    painter->restore();

    QStyleOptionGroupBox rest(*box);
    rest.subControls &= ~SC_GroupBoxFrame;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}
