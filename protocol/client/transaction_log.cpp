#include "protocol/client/transaction_log.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/settings/user_config.h"
#include "protocol/client/connection_options.h"

namespace Nail {

const char* const TransactionLogFileName = "NailTransactions.txt";
const char* const TransactionRingName = "nail_diagnostics";

namespace {
const char* const log_transactions_size_key = "TransactionsSize";
}

std::string TransactionLogPath() {
    // The configuration directory is made readable by its owner alone.
    const std::string directory = zel::persistence::make_user_config_directory();
    const char last = directory.empty() ? '/' : directory.back();
    if (last == '/' || last == ':' || last == '\\') {
        return directory + TransactionLogFileName;
    }
    return directory + "/" + TransactionLogFileName;
}

std::string ReadTransactionLog() {
    try {
        std::ifstream file(TransactionLogPath(), std::ios::binary);
        if (!file) {
            return std::string();
        }
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    } catch (const std::exception&) {
        return std::string();
    }
}

std::uint32_t TransactionsSize() {
    try {
        zel::persistence::iosection settings = OpenSettingsSection();
        zel::persistence::isection options = settings;
        options /= UserOptionsSectionName;
        return options.get_uint32(log_transactions_size_key, DefaultTransactionsSize);
    } catch (const std::exception&) {
        return DefaultTransactionsSize;
    }
}

std::string TransactionRingNameForUser() {
    return std::string(TransactionRingName) + "_" + std::to_string(::geteuid());
}

std::shared_ptr<SharedRingBuffer> CreateDiagnosticsRing(std::recursive_mutex& creation_lock,
                                                        std::uint32_t capacity) {
    try {
        const std::string path = TransactionLogPath();
        return std::make_shared<SharedRingBuffer>(creation_lock, TransactionRingNameForUser(),
                                                  capacity, &ReadTransactionLog, path);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<CommandLogger> MakeCommandLogger(zel::logger& logger,
                                                 const VrellSerialNum& identifier) {
    return std::make_shared<RealCommandLogger<zel::timer>>(logger, identifier);
}

std::shared_ptr<CommandLogger> MakeFakeTimerCommandLogger(zel::logger& logger,
                                                          const VrellSerialNum& identifier) {
    return std::make_shared<RealCommandLogger<fake_timer>>(logger, identifier);
}

} // namespace Nail
