/*
 * Asks in a modal question box what to do with a partial recording, and turns the button clicked
 * into a PartialAnswer. It only asks: recovering or deleting is left to the caller.
 */
#include "PartialQuestion.h"

#include "Partial.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

PartialAnswer AskAboutPartial(QWidget* parent, const QString& path) {
    const QString partial = QString::fromStdString(PartialPath(path.toStdString()));
    QMessageBox box(
        QMessageBox::Question, QCoreApplication::applicationName(),
        QCoreApplication::translate("PartialQuestion",
                                    "A partial recording is at %1, left by a recording that did "
                                    "not end.")
            .arg(partial),
        QMessageBox::NoButton, parent);
    // arg() replaces every %1 in the text, so both sentences name the same path.
    box.setInformativeText(
        QCoreApplication::translate("PartialQuestion",
                                    "Recover puts what it holds at %1 and records nothing. "
                                    "Discard deletes it and records to %1.")
            .arg(path));
    // Names of files are not markup.
    box.setTextFormat(Qt::PlainText);
    // The box owns its buttons. The pointers are kept only to compare them with the clicked one
    // below.
    QPushButton* recover = box.addButton(QCoreApplication::translate("PartialQuestion", "&Recover"),
                                         QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(QCoreApplication::translate("PartialQuestion", "&Discard and Record"),
                      QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    // Enter picks Recover, so a hasty key press does not delete the partial recording.
    box.setDefaultButton(recover);
    box.exec();
    if (box.clickedButton() == recover)
        return PartialAnswer::Recover;
    // Whatever is neither Recover nor Discard counts as Cancel, which includes closing the box
    // with Esc.
    return box.clickedButton() == discard ? PartialAnswer::Discard : PartialAnswer::Cancel;
}
