// The handler's standard I/O, logger and callback registration operations: script objects
// become the current target's writers per output kind and its standard-input reader, or the
// library's logger.

#include "debug/facade/vorn.h"
#include "foundation/log/logger.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/io/output_kinds.h"
#include "scripting/operations/io/target_output_receiver.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"

namespace Scripting {

namespace {

bool Enables(const Any& value) {
    return !value.empty() && Any::ToBool(value);
}

} // namespace

TargetOutputReceiver& Handler::OutputReceiver() {
    if (!outputReceiver_) {
        outputReceiver_ = std::make_shared<TargetOutputReceiver>(*registry_, *this, *this);
    }
    return *outputReceiver_;
}

void Handler::RegisterWriter(std::uint32_t kind, const Any& callback) {
    RegisterWriter(CheckTarget(CurrentTarget(), true), kind, callback);
}

void Handler::RegisterWriter(const STPID& target, std::uint32_t kind, const Any& callback) {
    const std::uint32_t channel = output_kind::ChannelOf(kind);
    if (Enables(callback)) {
        // Made first: an object that cannot be a writer leaves every registration as it was.
        boost::shared_ptr<Writer> writer = MakeWriter(this, callback);
        {
            // The registry hands text on under its lock, from whichever thread it runs on.
            VornLockHolder lock = registry_->LockRegistry();
            SetTargetCallback(target, kind, std::move(writer));
        }
        OutputReceiver().ReceiveOutput();
        if (channel == output_kind::first_channel) {
            SetLogFOption(*registry_, target, true);
        } else if (channel != 0) {
            OutputReceiver().Subscribe(target, channel);
        }
        return;
    }
    {
        // Nothing reaches a writer that was switched off, whatever the registry still sends.
        VornLockHolder lock = registry_->LockRegistry();
        SetTargetCallback(target, kind, nullptr);
    }
    if (channel == output_kind::first_channel) {
        SetLogFOption(*registry_, target, false);
    } else if (channel != 0) {
        OutputReceiver().Unsubscribe(target, channel);
    }
}

void Handler::SetStandardOutput() {
    SetStandardOutput(Any());
}

void Handler::SetStandardOutput(const Any& callback) {
    BeginCall();
    RegisterWriter(output_kind::standard_output, callback);
}

void Handler::SetStandardError() {
    SetStandardError(Any());
}

void Handler::SetStandardError(const Any& callback) {
    BeginCall();
    RegisterWriter(output_kind::standard_error, callback);
}

void Handler::SetThreadExitHandler() {
    SetThreadExitHandler(Any());
}

void Handler::SetThreadExitHandler(const Any& callback) {
    BeginCall();
    RegisterWriter(output_kind::thread_exit, callback);
}

void Handler::SetSharedLibLogger(const Any& callback) {
    BeginCall();
    RegisterWriter(output_kind::shared_libraries, callback);
}

void Handler::SetLogF() {
    SetLogF(Any());
}

void Handler::SetLogF(const Any& callback) {
    BeginCall();
    RegisterWriter(output_kind::logf, callback);
}

void Handler::SetStandardInput() {
    SetStandardInput(Any());
}

void Handler::SetStandardInput(const Any& reader) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    boost::shared_ptr<Reader> made;
    if (Enables(reader)) {
        made = MakeReader(this, reader);
        OutputReceiver().SupplyInput();
    }
    VornLockHolder lock = registry_->LockRegistry();
    SetStandardInputReader(target, std::move(made));
}

void Handler::SetStdinput(const std::string& text, int answer) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    registry_->targetView.SetStdinput(target, text, answer != 0);
}

void Handler::EnableDelayedStdInput() {
    environment_->EnableDelayedStdInput();
}

void Handler::SetLogger(const Any& logger) {
    if (scriptLogger_) {
        registry_->RemoveLogger(*scriptLogger_);
        scriptLogger_.reset();
    }
    if (!logger.empty()) {
        scriptLogger_ = MakeLogger(this, logger);
        registry_->AddLogger(*scriptLogger_);
    }
}

void Handler::RefreshLoggerLevels() {
    // A script logger reads its level, and its children theirs, when flushed.
    if (scriptLogger_) {
        scriptLogger_->flush();
    }
}

} // namespace Scripting
