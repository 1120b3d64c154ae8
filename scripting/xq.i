// XQ: the script object over the process's one handler. A script object owns its wrapper, never
// the handler: deleting it disconnects every target and leaves the handler to the next CreateXQ.

%{
#include "scripting/handler/create_xq.h"
#include "scripting/handler/handler.h"
%}

%nodefaultctor Scripting::Handler;
%rename(XQ) Scripting::Handler;
%newobject CreateXQ;

namespace Scripting {

class Handler {
public:
    std::string GetVersion();
    std::string GetName();
    void Disconnect();
};

void SetThreadName(const std::string& name);

} // namespace Scripting

%extend Scripting::Handler {
    ~Handler() {
        $self->Disconnect();
    }
}

Scripting::Handler* CreateXQ();
Scripting::Handler* CreateXQ(int ignored);
