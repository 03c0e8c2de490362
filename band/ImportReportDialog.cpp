// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/ImportReportDialog.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace quendal::band {

// Merges an import's skipped and changed lines into one list in line order and shows it in a
// read-only dialog. The constructor builds the text once from the report, so the dialog needs the
// report only while it is being made.
QStringList ImportReportLines(const operating::ImportReport& report) {
    struct Entry {
        int line;
        QString text;
    };
    std::vector<Entry> entries;
    for (const operating::LineProblem& problem : report.problems) {
        // The message goes in last, so a "%1" inside it stays as it is instead of being taken for
        // a place to fill.
        entries.push_back({problem.line, QStringLiteral("line %1 skipped: %2")
                                             .arg(problem.line)
                                             .arg(QString::fromStdString(problem.message))});
    }
    for (const operating::LineProblem& change : report.adjusted) {
        entries.push_back({change.line, QStringLiteral("line %1 taken in: %2")
                                            .arg(change.line)
                                            .arg(QString::fromStdString(change.message))});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.line < b.line; });
    QStringList lines;
    for (const Entry& entry : entries) {
        lines << entry.text;
    }
    return lines;
}

ImportReportDialog::ImportReportDialog(const QString& summary,
                                       const operating::ImportReport& report, QWidget* parent)
    : QDialog(parent), summary_(summary), list_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("importReport"));
    setWindowTitle(QStringLiteral("Import memories"));
    auto* label = new QLabel(summary, this);
    label->setWordWrap(true);
    list_->setObjectName(QStringLiteral("importReportLines"));
    list_->setReadOnly(true);
    // Without wrapping a long message stays on one row and scrolls sideways.
    list_->setLineWrapMode(QPlainTextEdit::NoWrap);
    list_->setPlainText(ImportReportLines(report).join(QLatin1Char('\n')));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role in Qt, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);
    resize(720, 360);
}

QString ImportReportDialog::ListText() const {
    return list_->toPlainText();
}

}  // namespace quendal::band
