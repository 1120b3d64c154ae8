// Every operation is the trigger's own; its failures pass through unchanged.

#include "scripting/operations/breakpoint_queries/mips_trigger_impl.h"

#include <utility>

namespace Scripting {

MipsTriggerImpl::MipsTriggerImpl(std::shared_ptr<MipsTrigger> trigger)
    : trigger_(std::move(trigger)) {}

bool MipsTriggerImpl::isEnable() {
    return trigger_->isEnable();
}

int MipsTriggerImpl::getCycle() {
    return trigger_->getCycle();
}

void MipsTriggerImpl::setCycle(int cycle) {
    trigger_->setCycle(cycle);
}

std::uint64_t MipsTriggerImpl::getAddrOffset() {
    return trigger_->getAddrOffset();
}

void MipsTriggerImpl::setAddrOffset(std::uint64_t address) {
    trigger_->setAddrOffset(address);
}

std::uint64_t MipsTriggerImpl::getAddrMask() {
    return trigger_->getAddrMask();
}

void MipsTriggerImpl::setAddrMask(std::uint64_t mask) {
    trigger_->setAddrMask(mask);
}

int MipsTriggerImpl::getMaskRange() {
    return trigger_->getMaskRange();
}

void MipsTriggerImpl::setMaskRange(int range) {
    trigger_->setMaskRange(range);
}

int MipsTriggerImpl::getAsid() {
    return trigger_->getAsid();
}

void MipsTriggerImpl::setAsid(int asid) {
    trigger_->setAsid(asid);
}

bool MipsTriggerImpl::isAsidUsed() {
    return trigger_->isAsidUsed();
}

void MipsTriggerImpl::setAsidUsed(bool used) {
    trigger_->setAsidUsed(used);
}

int MipsTriggerImpl::getTc() {
    return trigger_->getTc();
}

void MipsTriggerImpl::setTc(int tc) {
    trigger_->setTc(tc);
}

bool MipsTriggerImpl::isTcUsed() {
    return trigger_->isTcUsed();
}

void MipsTriggerImpl::setTcUsed(bool used) {
    trigger_->setTcUsed(used);
}

std::uint64_t MipsTriggerImpl::getDataValue() {
    return trigger_->getDataValue();
}

void MipsTriggerImpl::setDataValue(std::uint64_t value) {
    trigger_->setDataValue(value);
}

int MipsTriggerImpl::getVmask() {
    return trigger_->getVmask();
}

void MipsTriggerImpl::setVmask(int mask) {
    trigger_->setVmask(mask);
}

int MipsTriggerImpl::getAmask() {
    return trigger_->getAmask();
}

void MipsTriggerImpl::setAmask(int mask) {
    trigger_->setAmask(mask);
}

bool MipsTriggerImpl::isTuple() {
    return trigger_->isTuple();
}

void MipsTriggerImpl::setTuple(bool tuple) {
    trigger_->setTuple(tuple);
}

bool MipsTriggerImpl::isQualified() {
    return trigger_->isQualified();
}

void MipsTriggerImpl::setQualified(bool qualified) {
    trigger_->setQualified(qualified);
}

bool MipsTriggerImpl::isPrimed() {
    return trigger_->isPrimed();
}

void MipsTriggerImpl::setPrimed(bool primed) {
    trigger_->setPrimed(primed);
}

int MipsTriggerImpl::getPrimedIndex() {
    return trigger_->getPrimedIndex();
}

void MipsTriggerImpl::setPrimedIndex(int index) {
    trigger_->setPrimedIndex(index);
}

int MipsTriggerImpl::getPassCount() {
    return trigger_->getPassCount();
}

void MipsTriggerImpl::setPassCount(int count) {
    trigger_->setPassCount(count);
}

bool MipsTriggerImpl::isInvert() {
    return trigger_->isInvert();
}

void MipsTriggerImpl::setInvert(bool invert) {
    trigger_->setInvert(invert);
}

int MipsTriggerImpl::getAction() {
    return trigger_->getAction();
}

void MipsTriggerImpl::setAction(int action) {
    trigger_->setAction(action);
}

void MipsTriggerImpl::setGuestUsed(bool used) {
    trigger_->setGuestUsed(used);
}

bool MipsTriggerImpl::isGuestUsed() {
    return trigger_->isGuestUsed();
}

void MipsTriggerImpl::setGuest(int guest) {
    trigger_->setGuest(guest);
}

int MipsTriggerImpl::getGuest() {
    return trigger_->getGuest();
}

} // namespace Scripting
