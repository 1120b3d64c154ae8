#pragma once

// Where the transaction log lives and how its pieces are made: the file NailTransactions.txt in
// the user's configuration directory, this user's shared diagnostics ring, and the command
// loggers of the devices.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/log/logger.h"
#include "protocol/client/command_logger.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/client/shared_ring_buffer.h"

namespace Nail {

extern const char* const TransactionLogFileName;
extern const char* const TransactionRingName;
constexpr std::uint32_t DefaultTransactionsSize = 1048576;

// The log file's full path; makes the configuration directory (private to the user) when
// missing and throws "Could not create directory <dir>" when it is not a directory afterwards.
std::string TransactionLogPath();
// The file's whole text; empty when it cannot be found or read. Never throws.
std::string ReadTransactionLog();
inline std::string ReadTransactionLogFile() {
    return ReadTransactionLog();
}

// The ring's capacity: "TransactionsSize" of the library's "User Options", else 1 MiB.
std::uint32_t TransactionsSize();
// This user's ring name: "nail_diagnostics" and the user id, so that users never share a ring.
std::string TransactionRingNameForUser();

// This user's diagnostics ring, seeded from the log file when it is new; an empty pointer when
// it cannot be made (the client then works without it).
std::shared_ptr<SharedRingBuffer> CreateDiagnosticsRing(std::recursive_mutex& creation_lock,
                                                        std::uint32_t capacity);
inline std::shared_ptr<SharedRingBuffer> OpenTransactionRing(std::recursive_mutex& creation_lock,
                                                             std::uint32_t capacity) {
    return CreateDiagnosticsRing(creation_lock, capacity);
}

std::shared_ptr<CommandLogger> MakeCommandLogger(zel::logger& logger,
                                                 const VrellSerialNum& identifier);
std::shared_ptr<CommandLogger> MakeFakeTimerCommandLogger(zel::logger& logger,
                                                          const VrellSerialNum& identifier);

} // namespace Nail
