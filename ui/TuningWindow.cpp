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
QString ToQt(std::string_view text) {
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
        // Characters up to U+00FF pass, so 'ÿ' is accepted and '€' (U+20AC) is not. Invalid,
        // rather than Intermediate, makes the line edit take back the whole change, so one such
        // character refuses an entire paste.
        for (const QChar character : input) {
            if (character.unicode() > 0xFF) {
                return Invalid;
            }
        }
        return Acceptable;
    }
};

QFont PanelFont(int pixelSize) {
    QFont font(QString::fromLatin1(panel_design::kFontFace));
    font.setPixelSize(pixelSize);
    return font;
}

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

// Fixes the direction of the keys: Left, Up and Page Up lower the value, Right, Down and Page Down
// raise it. Keys outside the list go to the toolkit's handler.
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
    // Goes through the slider's own action, so the value stays within the range and valueChanged
    // follows only if it moved: Left at the minimum reports nothing.
    triggerAction(action);
    event->accept();
}

TuningWindow::TuningWindow(PanelModel& form, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      form_(form) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(panel_design::kWindowTitle));
    setFont(PanelFont(panel_design::kFontPixels));
    setFixedSize(panel_design::kClientWidth, panel_design::kClientHeight);
    move(panel_design::kWindowLeft, panel_design::kWindowTop);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Created in the window's design order: the labels, then the rest in the tab order.
    std::vector<QWidget*> tabOrder;
    for (const panel_design::DesignedControl& control : panel_design::kControls) {
        QWidget* const widget = MakeControl(control);
        if (control.kind != panel_design::ControlKind::kLabel &&
            control.kind != panel_design::ControlKind::kDialLabel) {
            tabOrder.push_back(widget);
        }
    }
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    tabOrder[0]->setFocus();
    FollowSelection();
}

void TuningWindow::FollowSelection() {
    std::vector<QPushButton*> inputs;
    for (const std::string_view name : panel_design::kInputButtons) {
        inputs.push_back(findChild<QPushButton*>(ToQt(name)));
    }
    std::vector<QPushButton*> attenuators;
    for (const std::string_view name : panel_design::kAttenuatorButtons) {
        attenuators.push_back(findChild<QPushButton*>(ToQt(name)));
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

QWidget* TuningWindow::MakeControl(const panel_design::DesignedControl& control) {
    using enum panel_design::ControlKind;
    switch (control.kind) {
        case kLabel:
            return MakeLabel(control.name,
                             control.label == nullptr ? nullptr : &(form_.*control.label),
                             control.place);
        case kDialLabel: {
            QLabel* const dial = MakeLabel(control.name, &(form_.*control.label), control.place);
            dial->setFont(PanelFont(panel_design::kDialFontPixels));
            dial->adjustSize();
            return dial;
        }
        case kButton:
        case kToggleButton:
            // The toggle buttons are made checkable once all exist, in FollowSelection.
            return MakeButton(control.name, control.caption, control.handler, control.place);
        case kScrollBar:
            return MakeScrollBar(control.name, form_.*control.scrollBar, control.place);
        case kEdit:
            return MakeEdit(control.name, form_.*control.edit, control.place);
        case kProgressBar:
            return MakeProgressBar(control.name, form_.*control.progressBar, control.place);
    }
    return nullptr;
}

QLabel* TuningWindow::MakeLabel(std::string_view name, Label* model, PanelPlace place) {
    auto* label = new QLabel(this);
    label->setObjectName(ToQt(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(place.left, place.top, place.width, place.height);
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

QPushButton* TuningWindow::MakeButton(std::string_view name, const char* caption,
                                      void (PanelModel::*handler)(), PanelPlace place) {
    auto* button = new QPushButton(QString::fromLatin1(caption), this);
    button->setObjectName(ToQt(name));
    button->setGeometry(place.left, place.top, place.width, place.height);
    button->setAutoDefault(false);
    button->setDefault(false);
    PanelModel* form = &form_;
    connect(button, &QPushButton::clicked, this,
            [form, handler] { form->Dispatch([form, handler] { (form->*handler)(); }); });
    return button;
}

PanelScrollBar* TuningWindow::MakeScrollBar(std::string_view name, ScrollBar& model,
                                            PanelPlace place) {
    auto* bar = new PanelScrollBar(this);
    bar->setObjectName(ToQt(name));
    bar->setGeometry(place.left, place.top, place.width, place.height);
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

QLineEdit* TuningWindow::MakeEdit(std::string_view name, Edit& model, PanelPlace place) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(ToQt(name));
    edit->setGeometry(place.left, place.top, place.width, place.height);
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

QProgressBar* TuningWindow::MakeProgressBar(std::string_view name, ProgressBar& model,
                                            PanelPlace place) {
    auto* bar = new QProgressBar(this);
    bar->setObjectName(ToQt(name));
    bar->setGeometry(place.left, place.top, place.width, place.height);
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
