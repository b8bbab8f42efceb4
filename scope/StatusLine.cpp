#include "StatusLine.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

StatusLine::StatusLine(QStatusBar* bar)
    : QObject(bar), text_(new QLabel(bar)), progress_(new QProgressBar(bar)),
      cancel_(new QPushButton(tr("Cancel"), bar)) {
    // The status bar's own message is only painted. Permanent, so that no
    // status tip hides it.
    text_->setObjectName(QStringLiteral("statusText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setAccessibleName(tr("Status"));
    bar->addPermanentWidget(text_, 1);
    progress_->setObjectName(QStringLiteral("fileProgress"));
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(bar->fontMetrics().averageCharWidth() * 40);
    progress_->hide();
    cancel_->setObjectName(QStringLiteral("cancelFile"));
    // Only while it shows, so Esc means nothing else the rest of the time.
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel_->setToolTip(tr("Cancel (Esc)"));
    cancel_->hide();
    // No taller than the line of text: the status bar counts them hidden
    // too, and the plot keeps its height.
    const int line = text_->sizeHint().height();
    progress_->setMaximumHeight(line);
    cancel_->setMaximumHeight(line);
    cancel_->setFlat(true);
    bar->addPermanentWidget(progress_);
    bar->addPermanentWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &StatusLine::cancelled);
}

QString StatusLine::Say(const QString& text) {
    QString line = text.simplified();
    text_->setText(line);
    text_->setAccessibleName(line.isEmpty() ? tr("Status") : tr("Status: %1").arg(line));
    return line;
}

void StatusLine::StartWork(const QString& what) {
    progress_->setValue(0);
    progress_->setFormat(tr("%1 %p%").arg(what));
    progress_->show();
    cancel_->show();
}

void StatusLine::ShowWork(int permille) {
    progress_->setValue(permille);
}

void StatusLine::EndWork() {
    progress_->hide();
    cancel_->hide();
}
