// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/MemoryPanel.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "band/Named.hpp"

namespace quendal::band {
namespace {

// Shows memories as an editable table and turns what the user does there into signals. Show fills
// the rows from the caller's list and keeps each memory's id in its row's name cell, where tuning,
// editing and deleting read it back. The panel changes no memory itself: it emits a request, and
// the table follows when Show is called again. While Show writes cells, showing_ is set so that
// its own writes do not pass for edits.
constexpr int kIdRole = Qt::UserRole;
// Around a cell's text: the item's margins and the grid line.
constexpr int kCellPadding = 8;
// What a name column narrower than this would cut.
const QString kReadableName = QStringLiteral("7074.000 kHz USB");

// The widest value of each column but the name's.
std::vector<std::pair<int, QString>> ColumnSamples() {
    // Samples stand in for real rows because the widths are set once in the constructor, while the
    // table is still empty. The frequency sample comes out as "29999.999".
    return {{MemoryPanel::kFrequency, MemoryKHzText(29999999)},
            {MemoryPanel::kMode, QStringLiteral("USB")},
            {MemoryPanel::kWidth, QStringLiteral("12000")},
            {MemoryPanel::kInput, QStringLiteral("8")},
            {MemoryPanel::kAttenuator, QStringLiteral("20")}};
}

QTableWidgetItem* Cell(const QString& text, bool editable) {
    auto* item = new QTableWidgetItem(text);
    if (!editable) {
        // Only the editable flag is cleared, so the cell can still be selected and its row tuned
        // to.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    return item;
}

}  // namespace

QString MemoryKHzText(std::int64_t dialHz) {
    // Three decimals of a kHz show every hertz: 7074001 gives "7074.001".
    return QString::number(static_cast<double>(dialHz) / 1000.0, 'f', 3);
}

MemoryPanel::MemoryPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("memories"));
    filter_ = Named(new QLineEdit(this), "memoryFilter");
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    sort_ = Named(new QComboBox(this), "memorySort");
    // Each entry carries its enum value as data, so Sort does not depend on the order of the
    // entries.
    sort_->addItem(QStringLiteral("By frequency"),
                   static_cast<int>(operating::MemorySort::ByFrequency));
    sort_->addItem(QStringLiteral("By name"), static_cast<int>(operating::MemorySort::ByName));

    table_ = Named(new QTableWidget(0, kColumns, this), "memoryTable");
    table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("kHz"),
                                       QStringLiteral("Mode"), QStringLiteral("Width"),
                                       QStringLiteral("In"), QStringLiteral("Att")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click is left out of the edit triggers because it tunes.
    table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The columns as wide as their widest values, the name the rest.
    table_->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    const QFontMetrics metrics = table_->fontMetrics();
    for (const auto& [column, widest] : ColumnSamples()) {
        // Never narrower than the header's own hint, so a short value such as "8" does not cut the
        // column's title.
        table_->setColumnWidth(column, std::max(table_->horizontalHeader()->sectionSizeHint(column),
                                                metrics.horizontalAdvance(widest) + kCellPadding));
    }
    // Lets eventFilter see the table's key presses before the table handles them.
    table_->installEventFilter(this);

    auto* add = Named(new QPushButton(QStringLiteral("Add"), this), "memoryAdd");
    add->setToolTip(QStringLiteral("Keep the present channel"));
    keepInput_ = Named(new QCheckBox(QStringLiteral("with input"), this), "memoryKeepInput");
    keepInput_->setToolTip(QStringLiteral("Add keeps the board's input and attenuator too"));
    auto* remove = Named(new QPushButton(QStringLiteral("Delete"), this), "memoryDelete");
    auto* import = Named(new QPushButton(QStringLiteral("Import..."), this), "memoryImport");
    auto* exportButton = Named(new QPushButton(QStringLiteral("Export..."), this), "memoryExport");

    unsaved_ = Named(new QWidget(this), "memoryUnsaved");
    // The label and the button are children of unsaved_, so hiding or showing that one widget does
    // both.
    saveError_ = Named(new QLabel(unsaved_), "memorySaveError");
    saveError_->setWordWrap(true);
    // Plain text, so that an error containing "<" or "&" is shown literally and not read as
    // markup.
    saveError_->setTextFormat(Qt::PlainText);
    saveError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* saveAgain =
        Named(new QPushButton(QStringLiteral("Save again"), unsaved_), "memorySaveAgain");
    auto* unsavedRow = new QHBoxLayout(unsaved_);
    unsavedRow->setContentsMargins(0, 0, 0, 0);
    unsavedRow->addWidget(saveError_, 1);
    unsavedRow->addWidget(saveAgain, 0, Qt::AlignTop);
    unsaved_->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(filter_, 1);
    top->addWidget(sort_);
    auto* buttons = new QGridLayout;
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(keepInput_, 0, 1);
    buttons->addWidget(remove, 0, 2);
    buttons->addWidget(import, 1, 0);
    buttons->addWidget(exportButton, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    layout->addWidget(unsaved_);
    layout->addLayout(buttons);

    connect(filter_, &QLineEdit::textChanged, this, [this] { emit ViewChanged(); });
    // Connected after the entries are added: the first one added becomes current, and that change
    // would otherwise emit ViewChanged from the constructor.
    connect(sort_, &QComboBox::currentIndexChanged, this, [this] { emit ViewChanged(); });
    connect(add, &QPushButton::clicked, this, [this] { emit AddRequested(); });
    connect(remove, &QPushButton::clicked, this, [this] {
        // Current gives 0 when no row is current, and the click then does nothing.
        if (const operating::MemoryId id = Current()) {
            emit RemoveRequested(id);
        }
    });
    connect(import, &QPushButton::clicked, this, [this] { emit ImportRequested(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { emit ExportRequested(); });
    connect(saveAgain, &QPushButton::clicked, this, [this] { emit SaveRequested(); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The id sits in the name cell only, so it is read from there whichever column was
        // clicked.
        emit TuneRequested(table_->item(row, kName)->data(kIdRole).toULongLong());
    });
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // itemChanged also fires when the program sets a cell, so without this test each Show
        // would send an edit request for every cell it fills. A real edit goes out as the typed
        // text, unparsed.
        if (!showing_) {
            const auto id = table_->item(item->row(), kName)->data(kIdRole).toULongLong();
            emit EditRequested(id, item->column(), item->text());
        }
    });
}

QSize MemoryPanel::sizeHint() const {
    // Every column whole beside a name that reads, and the vertical scroll bar.
    int width = table_->fontMetrics().horizontalAdvance(kReadableName) + kCellPadding +
                table_->verticalScrollBar()->sizeHint().width() + 2 * table_->frameWidth();
    // The name column is skipped because it stretches with the table; counting its present width
    // would make the hint grow with the widget. The readable sample above takes its place.
    for (int column = kFrequency; column < kColumns; ++column) {
        width += table_->columnWidth(column);
    }
    return {std::max(width, minimumSizeHint().width()), QWidget::sizeHint().height()};
}

void MemoryPanel::ShowSaveError(const QString& error) {
    // An empty error means that all is saved: it clears the text and hides the row together with
    // its "Save again" button.
    saveError_->setText(error.isEmpty() ? QString()
                                        : QStringLiteral("The list holds changes that are not in "
                                                         "the file. %1")
                                              .arg(error));
    unsaved_->setVisible(!error.isEmpty());
}

QString MemoryPanel::SaveErrorText() const {
    return saveError_->text();
}

operating::MemorySort MemoryPanel::Sort() const {
    return static_cast<operating::MemorySort>(sort_->currentData().toInt());
}

operating::MemoryId MemoryPanel::Current() const {
    const int row = table_->currentRow();
    // 0 stands for no memory, and callers test for it, so a stored memory must not have the id 0.
    // Each row needs its name cell, which Show always sets.
    return row < 0 ? 0 : table_->item(row, kName)->data(kIdRole).toULongLong();
}

void MemoryPanel::Show(const std::vector<operating::StoredMemory>& memories) {
    // Set before the first change to the table and cleared after the last; a cell written outside
    // that stretch would be reported as a user's edit.
    showing_ = true;
    // Taken before the rows are rewritten, since afterwards the same row may hold another memory.
    // If id 7 was current in row 2 and a new sort order puts it in row 0, row 0 becomes current.
    const operating::MemoryId current = Current();
    // Shrinking deletes the surplus rows' items; setItem below deletes the item it replaces in the
    // rows that remain.
    table_->setRowCount(static_cast<int>(memories.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const operating::StoredMemory& stored = memories[static_cast<std::size_t>(row)];
        const operating::Memory& memory = stored.memory;
        auto* name = Cell(QString::fromStdString(memory.name), true);
        // Stored as qulonglong to match the toULongLong calls that read it back. The item is not
        // in the table yet, so this sends no signal.
        name->setData(kIdRole, QVariant::fromValue<qulonglong>(stored.id));
        table_->setItem(row, kName, name);
        table_->setItem(row, kFrequency, Cell(MemoryKHzText(memory.dialHz), true));
        table_->setItem(row, kMode, Cell(QString::fromStdString(memory.mode), true));
        table_->setItem(row, kWidth, Cell(QString::number(memory.filterWidthHz), true));
        // The input is optional: a memory without one gets an empty cell, not a 0. This cell and
        // the attenuator's cannot be edited here.
        table_->setItem(row, kInput,
                        Cell(memory.input ? QString::number(*memory.input) : QString(), false));
        table_->setItem(
            row, kAttenuator,
            Cell(memory.attenuatorDb ? QString::number(*memory.attenuatorDb) : QString(), false));
        if (stored.id == current) {
            table_->setCurrentCell(row, kName);
        }
    }
    showing_ = false;
}

bool MemoryPanel::eventFilter(QObject* watched, QEvent* event) {
    // Enter tunes to the current memory (a cell being edited has its own editor's keys).
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key and Enter the keypad's. Returning true keeps the press from the
        // table; with no current memory it goes on to the table as usual.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Current() != 0) {
            emit TuneRequested(Current());
            return true;
        }
        // Sends the same request as the Delete button.
        if (key == Qt::Key_Delete && Current() != 0) {
            emit RemoveRequested(Current());
            return true;
        }
    }
    // Other keys, such as the arrows, pass through, so the table keeps its own navigation.
    return QWidget::eventFilter(watched, event);
}

}  // namespace quendal::band
