// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <vector>

#include "operating/MemoryStore.hpp"

namespace quendal::band {

// The memories in the band view's side panel: a table (name, kHz, mode, width, input,
// attenuator) filtered by text and sorted by frequency or name. Name,
// frequency, mode and width are edited in place. While the memories' file
// does not hold the list (its save failed), a line under the table says so
// until a save goes through. It only shows the store and asks: every change
// comes out as a signal.
class MemoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit MemoryPanel(QWidget* parent = nullptr);

    // Shows these memories (the store's filtered, sorted view).
    void Show(const std::vector<operating::StoredMemory>& memories);
    QString FilterText() const { return filter_->text(); }
    operating::MemorySort Sort() const;
    // The memory in the current row, 0 when none.
    operating::MemoryId Current() const;
    QTableWidget& Table() { return *table_; }
    // Whether Add keeps the board's input and attenuator too.
    bool KeepsInputAndAttenuator() const { return keepInput_->isChecked(); }
    // Why the file does not hold the list shown, with "Save again"; hidden
    // when `error` is empty.
    void ShowSaveError(const QString& error);
    QString SaveErrorText() const;

    QSize sizeHint() const override;

    enum Column { kName, kFrequency, kMode, kWidth, kInput, kAttenuator, kColumns };

signals:
    void ViewChanged();  // the filter or the sort
    void AddRequested();
    void TuneRequested(operating::MemoryId id);
    // A cell edited: the memory as it would be with the cell's text, which
    // `text` gives for the frequency (typed as in the frequency entry).
    void EditRequested(operating::MemoryId id, int column, const QString& text);
    void RemoveRequested(operating::MemoryId id);
    void ImportRequested();
    void ExportRequested();
    void SaveRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* filter_;
    QComboBox* sort_;
    QTableWidget* table_;
    QCheckBox* keepInput_;
    QWidget* unsaved_;
    QLabel* saveError_;
    bool showing_ = false;
};

// The frequency as the table shows it, in kHz to the hertz: "7074.000".
QString MemoryKHzText(std::int64_t dialHz);

}  // namespace quendal::band
