#pragma once
// The vocabulary of board description files: every element and attribute name with its number.
// Numbers 0 to 18 are the object classes (ObjectType); the others name the name attribute,
// parameter elements and flags.
#include <cstdint>
#include <memory>

#include "xml/node_name_registry.h"

namespace bsp {

namespace schema {
constexpr std::int32_t kName = 19;
constexpr std::int32_t kDescription = 20;
constexpr std::int32_t kSource = 21;
constexpr std::int32_t kEnd = 22;
constexpr std::int32_t kStart = 23;
constexpr std::int32_t kReadOnly = 24;
constexpr std::int32_t kWriteOnly = 25;
constexpr std::int32_t kReadWrite = 26;
constexpr std::int32_t kReadOnce = 27;
constexpr std::int32_t kWriteOnce = 28;
constexpr std::int32_t kReadMask = 29;
constexpr std::int32_t kWriteAndMask = 30;
constexpr std::int32_t kWriteOrMask = 31;
constexpr std::int32_t kFormatMask = 32;
constexpr std::int32_t kShiftLeft = 33;
constexpr std::int32_t kShiftRight = 34;
constexpr std::int32_t kDefaultValue = 35;
constexpr std::int32_t kBitNumber = 36;
constexpr std::int32_t kTrueName = 37;
constexpr std::int32_t kFalseName = 38;
constexpr std::int32_t kValue = 39;
constexpr std::int32_t kBigEndian = 40;
constexpr std::int32_t kLittleEndian = 41;
constexpr std::int32_t kDefaultEndian = 42;
constexpr std::int32_t kInclude = 43;
constexpr std::int32_t kArray = 44;
constexpr std::int32_t kByte = 47;
constexpr std::int32_t kWord = 48;
constexpr std::int32_t kDword = 49;
constexpr std::int32_t kQword = 50;
constexpr std::int32_t kHex = 51;
constexpr std::int32_t kOct = 52;
constexpr std::int32_t kDec = 53;
constexpr std::int32_t kBin = 54;
constexpr std::int32_t kDynamic = 55;
constexpr std::int32_t kStatic = 56;
constexpr std::int32_t kCacheable = 57;
constexpr std::int32_t kTimings = 58;
constexpr std::int32_t kAcr = 59;
constexpr std::int32_t kMemoryTypeValue = 60;
constexpr std::int32_t kMemoryTypeName = 61;
constexpr std::int32_t kJtagPosition = 62;
constexpr std::int32_t kIrLength = 63;
constexpr std::int32_t kJtagId = 64;
constexpr std::int32_t kJZelAttention = 65;
constexpr std::int32_t kTapType = 66;
constexpr std::int32_t kJZelStatus = 67;
constexpr std::int32_t kJZelControl = 68;
constexpr std::int32_t kTaps = 69;
constexpr std::int32_t kCoreIdValue = 71;
constexpr std::int32_t kAccessGroup = 72;
constexpr std::int32_t kFormatBools = 73;
} // namespace schema

// A new fixed registry holding every name of the vocabulary.
std::shared_ptr<xml::NodeNameIdMap> CreateSchemaNameMap();

// One registry shared by every reader of element names (GetTypeName).
const xml::NodeNameIdMap& SchemaNameMap();

} // namespace bsp
