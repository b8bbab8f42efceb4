#include "FaultReport.h"

#include "Fault.h"
#include "FaultText.h"

#include <QApplication>
#include <QMessageBox>

namespace {

FaultPresenter& Presenter() {
    static FaultPresenter presenter;
    return presenter;
}

void ShowMessageBox(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // The message comes from the device library: never read it as markup.
    box.setTextFormat(Qt::PlainText);
    // So the user can copy the message into a bug report.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void Present(const QString& text) {
    const QString title = QCoreApplication::applicationName();
    if (Presenter())
        Presenter()(title, text);
    else
        ShowMessageBox(title, text);
}

} // namespace

QString FaultText(const QString& message) {
    return QString::fromStdString(FaultText(std::string_view(message.toStdString())));
}

QString FaultText(const QString& function, const QString& message) {
    if (message.isEmpty())
        return QCoreApplication::translate("FaultReport", "%1 failed.").arg(function);
    if (message.startsWith(function + QLatin1Char(':')))
        return FaultText(message);
    return FaultText(function + QStringLiteral(": ") + message);
}

void ReportFault(const QString& message) {
    Present(FaultText(message));
}

void ReportFault(const QString& function, const QString& message) {
    Present(FaultText(function, message));
}

std::optional<QString> FaultOf(const std::function<void()>& work) noexcept {
    const std::optional<std::string> message = FaultMessage(work);
    if (!message)
        return std::nullopt;
    try {
        return QString::fromStdString(*message);
    } catch (...) {
        // Copying the message failed (out of memory): still a fault.
        return QString();
    }
}

bool RunGuarded(const std::function<void()>& work) noexcept {
    const std::optional<QString> fault = FaultOf(work);
    if (!fault)
        return true;
    try {
        ReportFault(*fault);
    } catch (...) {
        // Showing the report itself failed (out of memory); the handler still
        // must not throw into the event loop.
    }
    return false;
}

void SetFaultPresenter(FaultPresenter presenter) {
    Presenter() = std::move(presenter);
}
