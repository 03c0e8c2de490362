// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "operating/MemoryStore.hpp"

class QPlainTextEdit;

namespace quendal::band {

// Every line an import skipped or changed, with the reason, in the order of
// the file: "line 4 skipped: …", "line 9 taken in: …".
QStringList ImportReportLines(const operating::ImportReport& report);

// The list after an import that skipped or changed lines, however many: the
// status line has room for a few only. It only shows; the text can be
// selected and copied.
class ImportReportDialog : public QDialog {
    Q_OBJECT
public:
    ImportReportDialog(const QString& summary, const operating::ImportReport& report,
                       QWidget* parent = nullptr);

    QString Summary() const { return summary_; }
    QString ListText() const;

private:
    QString summary_;
    QPlainTextEdit* list_;
};

}  // namespace quendal::band
