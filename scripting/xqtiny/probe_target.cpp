#include "scripting/xqtiny/probe_target.h"

#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"

namespace Scripting {

ProbeTarget SelectedTarget(const XQtiny& tiny, bool detect, TargetForm form) {
    const boost::shared_ptr<XQtinyImpl> connection = tiny.GetImpl();
    std::shared_ptr<Nail::IDevice> device = connection->GetDevice(detect);
    const TargetSelection selection = tiny.Selection();
    return {device, form == TargetForm::Thread
                        ? connection->MakeTargetId(selection)
                        : connection->MakeTargetId(selection.soc, selection.core)};
}

} // namespace Scripting
