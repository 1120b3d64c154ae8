#pragma once

// A package's settings read like any other configuration store: a read-only persistence
// section over a processor's settings object, and the lookup of one board setting by name.

#include "bsp/packages/ziz_context.h"
#include "foundation/settings/section.h"

#include <string>
#include <vector>

namespace bsp {

extern const char* const settings_read_only_message;

// A section over the first settings object of the context's processor. The section keeps the
// document that holds the settings alive, so a reload of the package cannot pull the objects
// from under it; it shows the settings of the load it was made from. Throws
// zel::persistence::error when the processor has no settings.
zel::persistence::iosection GetSettingsSection(const ZizContext& context);

// The value of the board setting called name (exact text) in the first loaded file's board:
// inside its settings objects first, then directly under the board. Throws
// zel::persistence::error when there is no such setting.
std::string GetBoardSetting(const std::vector<LoadedFile>& loaded_files, const std::string& name);

} // namespace bsp
