// IMipsTrigger: one hardware trigger of a MIPS core. The objects that XQ.GetMipsTrigger hands
// out belong to the script object that receives them and are freed with it.

%{
#include "scripting/operations/breakpoint_queries/mips_trigger_object.h"
%}

%nodefaultctor Scripting::IMipsTrigger;
%newobject Scripting::Handler::GetMipsTrigger;

namespace Scripting {

// 64-bit settings travel as unsigned long long so that both languages get the full range.
class IMipsTrigger {
public:
    bool isEnable();
    int getCycle();
    void setCycle(int cycle);
    unsigned long long getAddrOffset();
    void setAddrOffset(unsigned long long address);
    unsigned long long getAddrMask();
    void setAddrMask(unsigned long long mask);
    int getMaskRange();
    void setMaskRange(int range);
    int getAsid();
    void setAsid(int asid);
    bool isAsidUsed();
    void setAsidUsed(bool used);
    int getTc();
    void setTc(int tc);
    bool isTcUsed();
    void setTcUsed(bool used);
    unsigned long long getDataValue();
    void setDataValue(unsigned long long value);
    int getVmask();
    void setVmask(int mask);
    int getAmask();
    void setAmask(int mask);
    bool isTuple();
    void setTuple(bool tuple);
    bool isQualified();
    void setQualified(bool qualified);
    bool isPrimed();
    void setPrimed(bool primed);
    int getPrimedIndex();
    void setPrimedIndex(int index);
    int getPassCount();
    void setPassCount(int count);
    bool isInvert();
    void setInvert(bool invert);
    int getAction();
    void setAction(int action);
    void setGuestUsed(bool used);
    bool isGuestUsed();
    void setGuest(int guest);
    int getGuest();
    ~IMipsTrigger();
};

} // namespace Scripting
