#include "ui/TuningWindow.hpp"

#include <QKeyEvent>
#include <QPalette>
#include <QSignalBlocker>
#include <QValidator>
#include <limits>

namespace quendal::ui {
namespace {

// Every text of the panel is 8-bit; Latin-1 maps each byte to one character
// and back, so nothing is lost on the way through a widget.
QString ToQt(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Refuses what has no 8-bit form instead of silently turning it into '?'.
class Latin1Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (const QChar character : input) {
            if (character.unicode() > 0xFF) {
                return Invalid;
            }
        }
        return Acceptable;
    }
};

QFont PanelFont(int pixelSize) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelSize);
    return font;
}

constexpr int kClientWidth = 495;
constexpr int kClientHeight = 332;
constexpr int kWindowLeft = 192;
constexpr int kWindowTop = 124;
constexpr int kFontPixels = 11;
constexpr int kDialFontPixels = 19;

}  // namespace

PanelScrollBar::PanelScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    // The toolkit's inverted controls stay: they turn the wheel the usual way
    // (down moves right); the keys are mapped below.
    setInvertedAppearance(false);
    setSingleStep(1);
    setPageStep(1);
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void PanelScrollBar::keyPressEvent(QKeyEvent* event) {
    SliderAction action = SliderNoAction;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            action = SliderSingleStepSub;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            action = SliderSingleStepAdd;
            break;
        case Qt::Key_PageUp:
            action = SliderPageStepSub;
            break;
        case Qt::Key_PageDown:
            action = SliderPageStepAdd;
            break;
        case Qt::Key_Home:
            action = SliderToMinimum;
            break;
        case Qt::Key_End:
            action = SliderToMaximum;
            break;
        default:
            QScrollBar::keyPressEvent(event);
            return;
    }
    triggerAction(action);
    event->accept();
}

TuningWindow::TuningWindow(PanelModel& form, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      form_(form) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setFont(PanelFont(kFontPixels));
    setFixedSize(kClientWidth, kClientHeight);
    move(kWindowLeft, kWindowTop);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Created in the window's design order; the tab order follows below.
    QLabel* freq = MakeLabel("Freq", &form.Freq, 184, 96, 67, 24);
    freq->setFont(PanelFont(kDialFontPixels));
    freq->adjustSize();
    MakeLabel("", nullptr, 152, 136, 3, 13);
    MakeLabel("Offset", &form.Offset, 312, 192, 12, 13);
    MakeLabel("Label7", &form.OffsetTitle, 80, 192, 28, 13);
    MakeLabel("Xtal", &form.Xtal, 80, 224, 18, 13);

    QWidget* const tabOrder[] = {
        MakeButton("FlashBin", "upload EEPROM", &PanelModel::UploadEepromClick, 16, 8, 113, 25),
        MakeScrollBar("ScrollBar1", form.TuningBar, 16, 72, 465, 17),
        MakeButton("RAMbin", "upload RAM", &PanelModel::UploadRamClick, 160, 8, 105, 25),
        MakeProgressBar("ProgressBar1", form.UploadProgressBar, 16, 40, 425, 17),
        MakeButton("CMD1_4", "F1", &PanelModel::Preset1Click, 16, 152, 73, 25),
        MakeButton("CMD2_8", "F2", &PanelModel::Preset2Click, 120, 152, 73, 25),
        MakeButton("Cmd4_16", "F3", &PanelModel::Preset3Click, 216, 152, 73, 25),
        MakeButton("Cmd10_40", "F4", &PanelModel::Preset4Click, 312, 152, 73, 25),
        MakeButton("Cmd25_100", "F5", &PanelModel::Preset5Click, 408, 152, 73, 25),
        MakeScrollBar("ScrollBar2", form.OffsetBar, 128, 192, 169, 17),
        MakeButton("Mux0", "In1", &PanelModel::Input1Click, 24, 264, 41, 25),
        MakeButton("Mux1", "In2", &PanelModel::Input2Click, 80, 264, 41, 25),
        MakeButton("Mux2", "In3", &PanelModel::Input3Click, 136, 264, 33, 25),
        MakeButton("db10", "-10 dB", &PanelModel::Attenuator10dBClick, 336, 296, 41, 25),
        MakeButton("db20", "-20 dB", &PanelModel::Attenuator20dBClick, 384, 296, 41, 25),
        MakeButton("db0", "0 dB", &PanelModel::Attenuator0dBClick, 288, 296, 33, 25),
        MakeButton("Mux3", "In4", &PanelModel::Input4Click, 184, 264, 33, 25),
        MakeScrollBar("ScrollBar3", form.TrimBar, 128, 224, 169, 17),
        MakeButton("Mux4", "In5", &PanelModel::Input5Click, 24, 296, 41, 25),
        MakeButton("Mux5", "In6", &PanelModel::Input6Click, 80, 296, 41, 25),
        MakeButton("Mux6", "In7", &PanelModel::Input7Click, 136, 296, 33, 25),
        MakeButton("Mux7", "In8", &PanelModel::Input8Click, 184, 296, 33, 25),
        MakeEdit("Edit1", form.Preset1Edit, 16, 128, 73, 21),
        MakeEdit("Edit2", form.Preset2Edit, 120, 128, 73, 21),
        MakeEdit("Edit3", form.Preset3Edit, 216, 128, 73, 21),
        MakeEdit("Edit4", form.Preset4Edit, 312, 128, 73, 21),
        MakeEdit("Edit5", form.Preset5Edit, 408, 128, 73, 21),
        MakeEdit("Edit6", form.LowerLimitEdit, 16, 96, 41, 21),
        MakeEdit("Edit7", form.UpperLimitEdit, 440, 96, 41, 21),
        MakeButton("SaveSetup", "Save Setup", &PanelModel::SaveSetupClick, 368, 208, 73, 33),
    };
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    tabOrder[0]->setFocus();
    FollowSelection();
}

void TuningWindow::FollowSelection() {
    std::vector<QPushButton*> inputs;
    for (const char* name : {"Mux0", "Mux1", "Mux2", "Mux3", "Mux4", "Mux5", "Mux6", "Mux7"}) {
        inputs.push_back(findChild<QPushButton*>(QString::fromLatin1(name)));
    }
    std::vector<QPushButton*> attenuators;
    for (const char* name : {"db0", "db10", "db20"}) {
        attenuators.push_back(findChild<QPushButton*>(QString::fromLatin1(name)));
    }
    for (QPushButton* button : inputs) {
        button->setCheckable(true);
    }
    for (QPushButton* button : attenuators) {
        button->setCheckable(true);
    }
    // A click toggles a checkable button by itself; the model's choice decides.
    auto follow = [this, inputs, attenuators] {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            inputs[i]->setChecked(static_cast<std::int32_t>(i) == form_.SelectedInput());
        }
        for (std::size_t i = 0; i < attenuators.size(); ++i) {
            attenuators[i]->setChecked(static_cast<std::int32_t>(i) == form_.SelectedAttenuator());
        }
    };
    follow();
    subscriptions_.push_back(form_.SubscribeHandlerEnd(follow));
}

QLabel* TuningWindow::MakeLabel(const char* name, Label* model, int left, int top, int width,
                                int height) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(left, top, width, height);
    if (model == nullptr) {
        return label;
    }
    // A label sizes itself to its caption and keeps its top-left corner; the
    // designed sizes fit the designed font, which a fallback font may not match.
    auto follow = [model, label] {
        label->setText(ToQt(model->Caption()));
        label->adjustSize();
    };
    follow();
    subscriptions_.push_back(model->Subscribe(follow));
    return label;
}

QPushButton* TuningWindow::MakeButton(const char* name, const char* caption,
                                      void (PanelModel::*handler)(), int left, int top, int width,
                                      int height) {
    auto* button = new QPushButton(QString::fromLatin1(caption), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, width, height);
    button->setAutoDefault(false);
    button->setDefault(false);
    PanelModel* form = &form_;
    connect(button, &QPushButton::clicked, this,
            [form, handler] { form->Dispatch([form, handler] { (form->*handler)(); }); });
    return button;
}

PanelScrollBar* TuningWindow::MakeScrollBar(const char* name, ScrollBar& model, int left, int top,
                                            int width, int height) {
    auto* bar = new PanelScrollBar(this);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(left, top, width, height);
    auto follow = [&model, bar] {
        const QSignalBlocker blocker(bar);
        bar->setRange(model.Min(), model.Max());
        bar->setValue(model.Position());
    };
    follow();
    subscriptions_.push_back(model.Subscribe(follow));
    // Every position the bar reports (a step, a page, Home/End, each position of
    // a drag) is one operator change; the model may clamp it, so follow it back.
    PanelModel* form = &form_;
    connect(bar, &QScrollBar::valueChanged, this, [form, &model, follow](int value) {
        form->Dispatch([&model, value] { model.SetPosition(value); });
        follow();
    });
    return bar;
}

QLineEdit* TuningWindow::MakeEdit(const char* name, Edit& model, int left, int top, int width,
                                  int height) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, width, height);
    // The setup file may hold a text of any length.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setValidator(new Latin1Validator(edit));
    auto follow = [&model, edit] {
        const QString text = ToQt(model.Text());
        if (edit->text() != text) {
            const QSignalBlocker blocker(edit);
            edit->setText(text);
        }
    };
    follow();
    subscriptions_.push_back(model.Subscribe(follow));
    // textEdited is the operator's change only: each keystroke, deletion or paste.
    PanelModel* form = &form_;
    connect(edit, &QLineEdit::textEdited, this, [form, &model, follow](const QString& text) {
        const std::string bytes = FromQt(text);
        form->Dispatch([&model, &bytes] { model.SetText(bytes); });
        follow();
    });
    return edit;
}

QProgressBar* TuningWindow::MakeProgressBar(const char* name, ProgressBar& model, int left, int top,
                                            int width, int height) {
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(left, top, width, height);
    bar->setTextVisible(false);
    bar->setRange(model.Min(), model.Max());
    bar->setValue(model.Position());
    // An upload run inside its handler holds the thread through its pauses and
    // takes no events: paint at once, or the operator would never see a page's
    // progress. The whole window, since the file dialog has just left a hole in it.
    subscriptions_.push_back(model.Subscribe([&model, bar] {
        bar->setValue(model.Position());
        bar->window()->repaint();
    }));
    return bar;
}

}  // namespace quendal::ui
