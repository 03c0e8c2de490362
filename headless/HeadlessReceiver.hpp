// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "device/AdapterRegistry.hpp"
#include "device/ErrorBox.hpp"
#include "headless/SourceChoice.hpp"
#include "headless/UdpDestination.hpp"
#include "panel/PanelController.hpp"
#include "panel/PanelModel.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/SourceSettings.hpp"
#include "tuning/DeviceWorker.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::headless {

// `source` with the choice applied; false and why when it names an unknown format.
bool ApplySourceChoice(const SourceChoice& choice, receiver::SourceSettings& source,
                       std::string& error);

// The named adapter, behind a trace when asked; an exit status (usage for an
// unknown name, failure for a trace file that cannot be written) and the message on `err`.
int OpenAdapter(const device::AdapterRegistry& adapters, const std::string& name,
                const std::optional<std::string>& tracePath, const std::string& program,
                device::OpenedAdapter& adapter, std::ostream& err);

// The event loop's application, made when the process has none yet (then owned here).
std::unique_ptr<QCoreApplication> MakeApplicationIfNone(const std::string& program);

// The panel started as the window starts it (start passes, limits, presets and
// offset from init.txt in the working folder, which is never written) and the
// receiver on it, without an operator: every error box and the receiver's
// problems go to `err`, and nothing waits for a click. Panel thread only.
class HeadlessReceiver {
public:
    HeadlessReceiver(device::OpenedAdapter& adapter, std::ostream& err, std::string program);
    HeadlessReceiver(const HeadlessReceiver&) = delete;
    HeadlessReceiver& operator=(const HeadlessReceiver&) = delete;

    receiver::Receiver& Receiver() { return receiver_; }
    // The program's source settings with `choice` applied; false (and the
    // message on `err`) for a choice that is not understood.
    bool ChooseSource(const SourceChoice& choice);
    // The panel's start passes, sent before it returns.
    void StartPanel() {
        form_.Create();
        form_.FlushPasses();
    }
    // Starts the chosen source, waiting while a sound card opens; false when it
    // did not start (the receiver's problem went to `err`).
    bool StartSource();
    // Sends the demodulated audio to `destination` as the band view's UDP
    // audio does, at the AGC's level whatever the loudspeaker does; false (and
    // why on `err`) when the host is not found or no socket can be made.
    bool SendUdpAudio(const UdpDestination& destination);

private:
    class StreamErrorBox : public device::ErrorBox {
    public:
        explicit StreamErrorBox(std::ostream& err) : err_(err) {}
        void Show(const std::string& message) override { err_ << message << std::endl; }

    private:
        std::ostream& err_;
    };
    // Nobody is there to choose an image file.
    class NoFileDialog : public ui::OpenFileDialog {
    public:
        void SetFileName(const std::string& name) override { name_ = name; }
        std::string FileName() const override { return name_; }
        bool Execute() override { return false; }

    private:
        std::string name_;
    };

    std::ostream& err_;
    std::string program_;
    StreamErrorBox errorBox_;
    NoFileDialog dialog_;
    tuning::ReceiverLink link_;
    ui::PanelModel form_;
    ui::PanelController controller_;
    receiver::SettingsStore store_;
    receiver::Receiver receiver_;
    // Ends first, its last passes sent.
    tuning::DeviceWorker worker_;
};

}  // namespace quendal::headless
