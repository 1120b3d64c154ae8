#include "library/message_catalogue.h"

#include <utility>

namespace {

static_assert(sizeof(MessageId) == sizeof(void*), "a message is named by one pointer");

struct Entry {
    std::size_t number;
    const char* text;
};

constexpr Entry kEntries[] = {
    {msg::kLiteralTooLarge, "Value out of range: literal integer too large to be represented"},
    {msg::kUnsuitableAssignmentType, "Value has unsuitable type for assignment: %s"},
    {msg::kOutOfRangeUnsignedLongLong, "0x%X (%d): Value out of range for an unsigned long long"},
    {msg::kOutOfRangeLongLong, "%d (0x%X): Value out of range for a long long"},
    {msg::kOutOfRangeUnsignedLong, "0x%X (%d): Value out of range for an unsigned long/pointer"},
    {msg::kOutOfRangeLong, "%d (0x%X): Value out of range for a long"},
    {msg::kOutOfRangeUnsignedInt, "0x%X (%d): Value out of range for an unsigned int"},
    {msg::kOutOfRangeInt, "%d (0x%X): Value out of range for an int"},
    {msg::kOutOfRangeUnsignedShort, "0x%X (%d): Value out of range for an unsigned short"},
    {msg::kOutOfRangeShort, "%d (0x%X): Value out of range for a short int"},
    {msg::kOutOfRangeUnsignedChar, "0x%X (%d): Value out of range for an unsigned char"},
    {msg::kOutOfRangeSignedChar, "%d (0x%X): Value out of range for a signed char"},
    {msg::kAccessSizeWriteOnly,
     "Breakpoints with an access size of %d bytes can only have an access mode of "
     "write-only"},
    {msg::kTransferRate, "Transferred in %.2f seconds at %.0fKb/sec"},
    {msg::kRegisterWriteNotInRegister,
     "Write to register failed : 'value not stored in a register'"},
    {msg::kConstantExceedsFixedPoint, "Constant value exceeds fixed point range"},
    {msg::kNonIntegralComplement, "Non-Integral parameter to unary '~'"},
    {msg::kUntraceRegisterWriteFailed,
     "Untrace request failed. Unable to write register contents."},
    {msg::kUntraceInvalidMemoryWrite,
     "Untrace request failed. Invalid memory write access at <%s>."},
    {msg::kUntraceMemoryWriteFailed, "Untrace request failed. Unable to write memory at <%s>."},
    {msg::kUnsupportedTypeCast, "Unsupported type cast"},
    {msg::kUnsupportedComplexType, "Unsupported complex type"},
    {msg::kUnsupportedCastModifier, "Unsupported modifier to type casts"},
    {msg::kTokensLeftToParse, "Analysis terminated with tokens left to parse"},
    {msg::kInvalidEvaluatorMode, "Invalid operating mode for expression evaluator"},
    {msg::kUnknownFormatType, "Unknown format type encountered"},
    {msg::kUnknownSymbol, "Unknown symbol encountered"},
    {msg::kUnknownReturnType, "Unknown Return Type"},
    {msg::kUnaryOnNonArithmetic, "Unary operator on non-arithmetic type"},
    {msg::kFaultUnalignedAccess, "Memory Fault::Unaligned Memory Access"},
    {msg::kTypeExpected, "Type expected"},
    {msg::kMultipleFilenames, "Multiple filename definitions encountered"},
    {msg::kThreadExited, "Thread has exited - return code = %d\n"},
    {msg::kInvalidRegisterPair, "The specified registers do not describe a valid register pair"},
    {msg::kSymbolNotInScope, "Symbol Not In Scope"},
    {msg::kErrorEvaluating, "Error evaluating '%s'\n%s"},
    {msg::kSymbolTableError, "Internal symbol table error"},
    {msg::kRegisterTypeSizeMismatch, "The size of the register and the spcified type do not match"},
    {msg::kNegativeShift, "Cannot shift value by a negative amount"},
    {msg::kRpStackOverflow, "Expression RP Stack Overflow"},
    {msg::kRpExtractionFailure, "Failure during reverse polish extraction"},
    {msg::kRecursionInExpression, "Internal Error: Recursion detected in expression"},
    {msg::kWriteOnlyMemory, "Data Retrieve Failure (Write-only Memory)"},
    {msg::kFaultProtectionViolation, "Memory Fault::Protection Violation"},
    {msg::kProgramFailedToStart,
     "Error: Program failed to start, possibly not a valid executable."},
    {msg::kProgramResetFailed,
     "Error: Program File processing aborted: unable to reset target - possibly "
     "disconnected?\nPlease see log for any available details."},
    {msg::kEntryPointError, "Error: Error setting entry point"},
    {msg::kCannotOpenProgramFile, "Error: Cannot open Program File"},
    {msg::kProgramFileError,
     "Error: Program File error - possible reasons:\nError:   Not executable\nError:  "
     " Not of recognized type\nError:   File is corrupt\n  Symbol/debug analysis was "
     "aborted"},
    {msg::kDownloadNoConnection,
     "Error: Program File binary download error:\nError: Couldn't connect to target"},
    {msg::kProgramNotExecutable, "Error: Program File is not an executable"},
    {msg::kDownloadError,
     "Error: Program File binary download error:\n%s\nError:   @ 0x%08x source "
     "instr(s): 0x%08x"},
    {msg::kProgramFileCorrupt, "Error: Program File is corrupt"},
    {msg::kVerifyFailed,
     "Warning: Failed to verify data at address %s (memory type %d) in section %s\n%s"},
    {msg::kSendDataFailed,
     "Error: Failed to send data to target at\naddress %s (memory type %d) in section "
     "%s\n\nThe errors encountered were :\n\n%s"},
    {msg::kUnknown, "UNKNOWN"},
    {msg::kProcessorPyrn, "PYRN"},
    {msg::kProcessorPyrn120, "PYRN-120"},
    {msg::kProcessorPyrn110, "PYRN-110"},
    {msg::kProcessorFaskerKt7406, "Fasker-KT7406"},
    {msg::kProcessorKuz, "KUZ"},
    {msg::kProcessorZib, "ZIB"},
    {msg::kProcessorZov, "ZOV"},
    {msg::kProcessorKorva, "KORVA"},
    {msg::kProcessorKorva1211, "KORVA-121-1"},
    {msg::kProcessorKorva1210, "KORVA-121-0"},
    {msg::kProcessorKorva1200, "KORVA-120-0"},
    {msg::kProcessorShader, "shader"},
    {msg::kProcessorGdbserver, "gdbserver"},
    {msg::kProcessorI386, "i386"},
    {msg::kProcessorMips, "MIPS"},
    {msg::kProcessorCustomRegisterBlock, "Custom Register Block"},
    {msg::kProcessorMipsCm, "MIPS CM"},
    {msg::kProcessorMipsOther, "MIPS"},
    {msg::kProcessorJov, "JOV"},
    {msg::kProcessorBelvarKt4173, "Belvar-KT4173"},
    {msg::kProcessorArm7, "ARM7"},
    {msg::kStateUnknown, "UNKNOWN"},
    {msg::kStateTraced, "TRACED"},
    {msg::kStateSuspended, "SUSPENDED"},
    {msg::kStateStopped, "STOPPED"},
    {msg::kStateSoftReset, "SOFT-RESET"},
    {msg::kStateRunning, "RUNNING..."},
    {msg::kStateOffline, "OFFLINE..."},
    {msg::kStateHardReset, "HARD-RESET"},
    {msg::kStateHalted, "HALTED"},
    {msg::kStateException, "EXCEPTION "},
    {msg::kStateError, "ERROR"},
    {msg::kStateCpuTraced, "CPU-TRACED"},
    {msg::kStateSoftBreak, "SOFT-BREAK"},
    {msg::kStateAwaitingInput, "AWAITING INPUT"},
    {msg::kStateUserBreak, "USER-BREAK"},
    {msg::kStateBiosCall, "BIOS-CALL "},
    {msg::kStateBreakpoint, "BREAKPOINT"},
    {msg::kStateHardBreak, "HARD-BREAK"},
    {msg::kBadSizeof, "Missing or badly formed sizeof expression"},
    {msg::kBadTypeDefinition, "Unexpected or badly formed type definition"},
    {msg::kCouldNotParse, "Could not parse expression"},
    {msg::kParameterTypeMismatch, "Parameter type does not match format string definition"},
    {msg::kFaultPageFault, "Memory Fault::Page Fault"},
    {msg::kStatePaused, "PAUSED"},
    {msg::kInvalid128BitOperation, "Invalid operation for 128bit type"},
    {msg::kInvalidUnaryOperation, "Invalid unary operation for given types"},
    {msg::kInvalidBinaryOperation, "Invalid binary operation for given types"},
    {msg::kMemberOperatorOperands, "A '.' or '->' operator required 2 operands"},
    {msg::kBinaryOperatorOperands, "A binary operator required 2 operands"},
    {msg::kUnaryOperatorOperand, "A unary operator required an operand"},
    {msg::kCurrentVersion, "Current version is <%s>"},
    {msg::kExpectedQuote, "Expected '\"'"},
    {msg::kNoEndComment, "No matching end comment found"},
    {msg::kNotATagName, "Symbol is not a tag name"},
    {msg::kNotAggregate, "Operator 1 not Class/Struct/Union"},
    {msg::kNotPointerToAggregate, "Operator 1 not Pointer to Class/Struct/Union"},
    {msg::kArrowNotMember, "'->' Operator 2 not member of Class/Struct/Union"},
    {msg::kDotNotMember, "'.' Operator 2 not member of Class/Struct/Union"},
    {msg::kNonIntegralType, "Invalid Due to Non-Integral Type"},
    {msg::kNoTraceHistory, "Untrace request failed. There is no valid trace history available."},
    {msg::kNonIntegralStarParameter, "Non-Integral parameter to '*' format parameter"},
    {msg::kNonIntegralBitwise, "A non-integral type used in bitwise operation"},
    {msg::kExceptionNmi, "NMI"},
    {msg::kNeedVersion, "Need version <%s> or above"},
    {msg::kNonIntegralModulus, "Modulus attempted with non-integral types"},
    {msg::kMixedFixedPoint,
     "Mixed fix point / none fixed point arithmetic or logic operations not supported"},
    {msg::kVantleUnknownInstruction,
     "Failure When Creating Vantle Op-Code. Unknown instruction encountered"},
    {msg::kVantleCoreInExtended,
     "Failure When Creating Vantle Op-Code. Space allocated for extended op-code, "
     "core instruction encountered"},
    {msg::kVantleExtendedTooLarge,
     "Failure When Creating Vantle Op-Code. Could not fit extended op-code into the 2 "
     "bytes allocated"},
    {msg::kVantleDecodeUnknown,
     "Failure When Decoding Vantle Op-Code. Unknown instruction encountered"},
    {msg::kUnknownInstruction, "Unknown instruction"},
    {msg::kSwitchInstruction, "SWITCH instruction"},
    {msg::kPrivilegeViolation, "Privilege Violation"},
    {msg::kFailedWhilstStopping, "Failed whilst stopping"},
    {msg::kUnknownExceptionHex, "Unknown exception type 0x%04x"},
    {msg::kMemorySpaceUnsupported, "The memory space qualifier is not supported on this processor"},
    {msg::kVoidPointerArithmetic, "Arithmetic operations are not permitted on void pointers"},
    {msg::kUnknownSignal, "Unknown signal"},
    {msg::kInvalidSystemCall, "Invalid system call"},
    {msg::kInvalidMemoryReference, "Invalid memory reference"},
    {msg::kLinuxSignal, "Linux Signal"},
    {msg::kAbortSignal, "Received Abort Signal"},
    {msg::kIllegalInstruction, "Illegal hardware instruction"},
    {msg::kArithmeticException, "Arithmetic exception"},
    {msg::kHardwareFault, "Hardware Fault"},
    {msg::kUnableToStartProgram, "Unable to start program"},
    {msg::kInvalidMemoryAccess, "Invalid Memory Access."},
    {msg::kInvalidMember, "Invalid Struct/Class/Union Member"},
    {msg::kInvalidRegisterType, "Invalid Register Type"},
    {msg::kInvalidPointerOperation, "Invalid operation on a pointer"},
    {msg::kInvalidParameterIndex, "Invalid parameter index"},
    {msg::kInvalidLowSymbolOperation, "Invalid operation on low symbol object"},
    {msg::kInvalidFunctionPointerOperation, "Invalid operation on a pointer to function"},
    {msg::kSourceLineOutOfScope,
     "The source line referenced is outside of the designated functions scope"},
    {msg::kInvalidLineOffset, "Invalid function or source line offset"},
    {msg::kFileWithoutLine,
     "Invalid: 'file:' with no line number is disallowed. Please use 'file:0' instead."},
    {msg::kNoCodeForFileLine, "Cannot find a code address for given file/line"},
    {msg::kExpectedLineNumber,
     "Invalid: expected a line number, optionally preceded by '>=' or '<='"},
    {msg::kInvalidAccessSize, "Invalid data access size"},
    {msg::kArrayOnNonPointer, "Array reference to non-pointer type."},
    {msg::kInvalidWordAccessSize, "Invalid access size to word aligned memory"},
    {msg::kInconsistentTagName, "Inconsistent struct/union/class/enum tag name"},
    {msg::kUbc, "UBC"},
    {msg::kBreakResourcesInUse,
     "Failed to set breakpoint at '%s'. All %s hardware breakpoint resources are in "
     "use."},
    {msg::kWatchDataResourcesInUse,
     "Failed to set Watch Data breakpoint at '%s'. All %s hardware data breakpoint "
     "resources in use."},
    {msg::kTraceHardwareLoop,
     "Failed to trace hardware loop / instruction at '%s'.\n    * The op-code is a "
     "form of branch instruction.\n    * The address is designated as the end address "
     "in a hardware loop"},
    {msg::kFaultGeneralViolation, "Memory Fault::General Violation"},
    {msg::kCallWithTypeParameter, "Attempt to call function with parameter type instead of value"},
    {msg::kCallsNotPermitted, "Function calls are not permitted in this expression"},
    {msg::kCallNoMatchingSymbol, "Failed to match function with arguments to individual symbol"},
    {msg::kCallHaltedWrongAddress, "Function call halted at incorrect address"},
    {msg::kCallTimeOut, "Time-out : Function call did not halt"},
    {msg::kReadArgumentFailed, "Error:: failed to read argment. %s"},
    {msg::kWriteArgumentFailed, "Error:: failed to write argment. %s"},
    {msg::kWriteStatFailed, "Error:: failed to write stat block. %s"},
    {msg::kBootIncompatibleCore, "Boot failure. Incompatible core configuration detected."},
    {msg::kBootExternalL2,
     "Boot failure. L2 cache configuration is external to the core and no custom "
     "initialization code provided."},
    {msg::kBootFailure, "Boot failure, reason = %d"},
    {msg::kWriteMemoryReadFailed, "Error:: Can't read memory from target for write(). %s"},
    {msg::kFileWrite, "Write %d bytes to file id %d."},
    {msg::kFileRead, "Read %d bytes from file_id %d."},
    {msg::kFileOpen, "Request to open file '%s' access %x (id =%d)"},
    {msg::kFileSeek, "Request to seek to position %d using command %s in file id %d."},
    {msg::kFileClosed, "Closed file id (%d)."},
    {msg::kAssertEncountered, "_ASSERT() encountered at address %s."},
    {msg::kUnknownCommandPacket, "Warning:: Debugger received unknown command packet.\n"},
    {msg::kNoScriptEngine, "Error: Fileserver cannot run script, no script engine defined"},
    {msg::kInvalidSeekOrigin, "Warning: Invalid origin supplied to lseek.\n"},
    {msg::kPacketTooLarge,
     "The individual packet transfer size of %u bytes is greater than the maximum "
     "value permited (%u bytes) for a %s operation. The request will be discared."},
    {msg::kUserClose, "Warning: user request to close %s."},
    {msg::kAssertSuppressed, "_ASSERT() suppressed at address %s.\n"},
    {msg::kRegisterWriteNotTopLevel,
     "Write to register failed : 'write to registers are only supported at the top "
     "level of the call stack'"},
    {msg::kRegisterWriteCannotWrite, "Write to register failed : 'cannot write value to register'"},
    {msg::kCallResultReadFailed, "Failed to read result of function call"},
    {msg::kDisassembleFailed, "Failed to disassemble"},
    {msg::kLinkageLevelParameters,
     "Cannot evaluate functions parameters for linkage level symbols"},
    {msg::kRegisterWriteCannotCopy, "Write to register failed : 'cannot copy value to register'"},
    {msg::kCallStackNotExecutable,
     "Failed to construct function call on stack due to area of memory not being "
     "executable"},
    {msg::kCallStackVantleConflict,
     "Failed to construct function call on stack due to possible vantle code area "
     "conflicts"},
    {msg::kCallOnUserStackFailed, "Failed to construct function call on user stack"},
    {msg::kRegisterWriteNoId, "Write to register failed : 'cannot access register based on ID'"},
    {msg::kUnsupportedMemberCall,
     "Unsupported interface for calling member functions (possibly virtual)"},
    {msg::kCallParameterFailed, "Failed to evaluate function call parameter"},
    {msg::kCallFailed, "Failed to call specified function"},
    {msg::kValueWithTypeAndBase, "%s %s (base %d)"},
    {msg::kValueWithBase, "%s (base %d)"},
    {msg::kEvaluationFailed, "Expression failed to evaluate"},
    {msg::kExpectedIdentifier, "Expected identifier"},
    {msg::kExpectedClosingBracket, "Expected closing ']'"},
    {msg::kExpectedClosingParenthesis, "Expected closing ')'"},
    {msg::kStatusUnknown, "UNKNOWN STATUS"},
    {msg::kStatusSuspended, "SUSPENDED"},
    {msg::kStatusOffline, "OFFLINE"},
    {msg::kStatusInterrupted, "INTERRUPTED"},
    {msg::kStatusInProgress, "IN PROGRESS"},
    {msg::kStatusError, "ERROR"},
    {msg::kStatusInProgressOther, "IN PROGRESS"},
    {msg::kStatusCompleted, "COMPLETED"},
    {msg::kStatusAborted, "ABORTED"},
    {msg::kRequestVia, "via"},
    {msg::kRequestUnstepSource, "UNSTEP SOURCE %s %s"},
    {msg::kRequestUnstep, "UNSTEP %s %s"},
    {msg::kRequestUnknown, "UNKNOWN REQUEST"},
    {msg::kRequestStepRunUntil, "STEP RUN UNTIL '%s' %s %s"},
    {msg::kRequestStepOverSource, "STEP OVER SOURCE %s %s"},
    {msg::kRequestForceStepSource, "FORCE STEP SOURCE %s %s"},
    {msg::kRequestStepSource, "STEP SOURCE %s %s"},
    {msg::kRequestStepRun, "STEP RUN %s %s"},
    {msg::kRequestStepOver, "STEP OVER %s %s"},
    {msg::kRequestStepRunOut, "STEP RUN OUT %s %s"},
    {msg::kRequestStepRunIn, "STEP RUN IN %s %s"},
    {msg::kRequestForceStep, "FORCE STEP %s %s"},
    {msg::kRequestSingleStep, "SINGLE STEP %s %s"},
    {msg::kRequestToggleRunStop, "TOGGLE RUN<->STOP"},
    {msg::kRequestTo, "to"},
    {msg::kRequestStop, "STOP"},
    {msg::kRequestRunWith, "RUN %s %s"},
    {msg::kRequestRun, "RUN"},
    {msg::kRequestInitialise, "INITIALISE"},
    {msg::kRequestBusyWait, "BUSY WAIT"},
    {msg::kRequestAbort, "ABORT"},
    {msg::kThreadFailure, "Thread Failure"},
    {msg::kMemoryFault, "Memory Fault"},
    {msg::kExceptionGeneral, "GENERAL"},
    {msg::kEmptySymbolQuotes, "No symbol specified (empty `` sequence encountered)"},
    {msg::kEmptyFunctionArgument, "Function defined with empty argument"},
    {msg::kEmptyParentheses, "Invalid empty '()' sequence encountered"},
    {msg::kAmbiguousCastType,
     "Multiple types found with the same name, cannot match cast to unique type"},
    {msg::kTransferCompletedIn, "(%s completed in %.2f seconds at %.0fKB/sec)"},
    {msg::kDivideByZero, "Divide by zero"},
    {msg::kDereferenceNonPointer, "Dereference a non-pointer"},
    {msg::kVoidValueAccess, "Attempt to access value of a void"},
    {msg::kNoLocationInformation, "Variable has no usable location information"},
    {msg::kRequestNotIssued, "Data Retrieve Failure - Request Not Issued"},
    {msg::kUnsupportedRegister, "Cannot access unsupported register"},
    {msg::kIncompleteFrameData,
     "Call Stack Variable (Data Retrieve Failure Due to Incomplete Data in Call Stack "
     "Frame)"},
    {msg::kDataRetrieveFailure, "Data Retrieve Failure"},
    {msg::kHiddenByAddressMapping, "Hidden By Debug Address Mapping"},
    {msg::kIncompleteFrameRegister,
     "Call Stack Variable (Register Lookup Failed Due to Incomplete Data in Call "
     "Stack Frame)"},
    {msg::kValidityRangesOverlap,
     "Error - Memory validity ranges overlap (%s - %s) and (%s - %s) in Hardware "
     "Support Package.\n\nPlease report this to your ZIZ provider or resolve the "
     "overlap using the Hardware Definition editor."},
    {msg::kConversionNeedsHexOrOctal, "Conversion only valid for hex and octal literals"},
    {msg::kFloatConversionOverflow, "The conversion of data to float has overflowed"},
    {msg::kIntegralOrFloatingRequired, "The desired type must be integral or floating"},
    {msg::kAmbiguousMember, "Ambiguous use of class member."},
    {msg::kFirmwareOutOfDate,
     "The probe's firmware is out of date. You must upgrade the firmware of %s.\n%s."},
    {msg::kTargetPoweredOff, "The target system is powered off"},
    {msg::kStructParameterCall,
     "Cannot call functions which take a structure by value as a parameter"},
    {msg::kStructReturnCall, "Cannot call functions which return structure"},
    {msg::kRegisterWriteReadOnly, "Write to register failed : 'register is read-only'"},
    {msg::kOpPieceSizeMismatch,
     "Size mismatch when trying to extract data from an 'op_piece' buffer"},
    {msg::kBitfieldAddress, "Cannot take the address of a bitfield"},
    {msg::kCannotAnalyseParameter, "Cannot analyse function parameter"},
    {msg::kReadOnlyNoResourcesAt,
     "The memory is read only and there are insufficient hardware break resources "
     "available to create the breakpoint instance @ %s"},
    {msg::kReadOnlyNoResources,
     "The memory is read only and there are insufficient hardware break resources "
     "available to create this breakpoint"},
    {msg::kNoBreakResources,
     "Insufficient hardware break resources available to create this breakpoint"},
    {msg::kNoBreakMechanism,
     "No viable breakpoint mechanism can be found. This processor does not support "
     "hardware implemented breakpoint.\n\nPlease check that allow automatic selection "
     "of software breakpoints has not been disabled."},
    {msg::kNoHardwareBreakpoints, "Processor does not support hardware implemented breakpoint"},
    {msg::kBreakWatchRange, "Watch Range"},
    {msg::kBreakWatchData, "Watch Data"},
    {msg::kBreakWatchAccess, "Watch Access"},
    {msg::kBreakUnknownType, "(Internal error - Unknown breakpoint type)"},
    {msg::kBreakCode, "Code"},
    {msg::kTraceSelfReferencing,
     "Failed to trace instruction at '%s' whose destination is self-referencing, as "
     "this processor's hardware implemented breakpoints do not support 'Break After "
     "Execution' logic."},
    {msg::kNoSoftwareBreakpointHere, "Cannot create a software breakpoint at this location."},
    {msg::kInvalidRangeEnd, "The requested breakpoint at '%s' has an invalid range end expression "
                            "'%s'.\n%s.\n\nThe breakpoint has been disabled. Please reconfigure."},
    {msg::kRangeStartAfterEnd,
     "The requested range breakpoint's start location '%s' is after the end '%s' "
     "location.\n\nThe breakpoint has been disabled. Please reconfigure."},
    {msg::kBreakpointEncountered, "%s breakpoint at '%s' has been encountered."},
    {msg::kInvalidLogExpression,
     "The requested breakpoint at '%s' has an invalid Log expression '%s'.\n%s\n"},
    {msg::kSuppressBreakpointFailed, "Failed to suppress breakpoint at '%s'."},
    {msg::kActivateBreakpointFailed, "Failed to activate breakpoint at '%s'."},
    {msg::kBreakpointError, "Breakpoint error:\n%s"},
    {msg::kInvalidWatchMask,
     "The requested breakpoint at '%s' has an invalid watch data mask expression "
     "'%s'.\n%s.\n\nThe breakpoint has been disabled. Please reconfigure."},
    {msg::kInvalidWatchData,
     "The requested breakpoint at '%s' has an invalid watch data expression "
     "'%s'.\n%s.\n\nThe breakpoint has been disabled. Please reconfigure."},
    {msg::kInvalidCondition, "The requested breakpoint at '%s' has an invalid condition expression "
                             "'%s'.\n%s.\n"},
    {msg::kNoHardBreakReadOnly,
     "Processor does not support hard breakpoint and internal breakpoint defined in "
     "none writeable memory."},
    {msg::kNoBreakAfterExecution,
     "Failed to define a hardware implemented breakpoint at '%s' as this processor's "
     "support does not include 'Break After Execution' logic."},
    {msg::kInvalidAddressMask,
     "The requested breakpoint at '%s' has an invalid address mask expression "
     "'%s'.\n%s.\n\nThe breakpoint has been disabled. Please reconfigure."},
    {msg::kInvalidLocation,
     "The requested breakpoint's location expression '%s' is invalid.\n%s.\n\nThe "
     "breakpoint has been disabled. Please reconfigure."},
    {msg::kColonOperatorOperands,
     "The ':' operator takes either two registers or a functions / filename with a "
     "source line offset"},
    {msg::kSeekToStartOffsetFailed, "Error failed to move to requested start offset in data file"},
    {msg::kWriteDataFileFailed, "Error writing data to file"},
    {msg::kWriteMemoryBytesFailed, "Error writing %d bytes memory at 0x%lX"},
    {msg::kReadDataFileFailed, "Error reading data from file"},
    {msg::kReadMemoryBytesFailed, "Error reading %d bytes from memory at 0x%lX"},
    {msg::kOpenBinaryFileFailed, "Failed to open binary file '%s'."},
    {msg::kTransferComplete, "Transfer complete"},
    {msg::kMemorySpaceNeedsPointer,
     "Memory space modifiers must be used as part of a pointer cast"},
    {msg::kBadArgumentSyntax, "Function defined with incorrect argument sytax"},
    {msg::kArgumentValueForType,
     "While attempting to resolve function address, argument value encountered "
     "instead of type"},
    {msg::kVoidPointerIndex, "Void pointers cannot be accessed using the array operator"},
    {msg::kUnknownExceptionDecimal, "Unknown exception type %d"},
    {msg::kUndefinedInstruction, "Undefined Instruction"},
    {msg::kSoftBreak, "Soft Break"},
    {msg::kPrefetchAbort, "Prefetch Aborted (Instruction fetch memory aborted)"},
    {msg::kDataAbort, "Data Abort (Data Access memory abort)"},
    {msg::kFixedPointUnsupported,
     "Fixed point variables do not support this arithmetic or logic operation"},
    {msg::kOperatorNeedsRegisterAndType, "Arguments to operator must be register and type"},
    {msg::kAddressOfUnknown, "Attempt to extract 'address of' unknown"},
    {msg::kExpressionTooDeep, "Expression is nested too deeply"},
    {msg::kExpressionTooLong, "Expression text is too long"},
};

constexpr std::array<const char*, kMessageCount> MakeTexts() {
    std::array<const char*, kMessageCount> texts{};
    for (auto& text : texts) {
        text = "";
    }
    for (const Entry& entry : kEntries) {
        texts[entry.number] = entry.text;
    }
    return texts;
}

// One slot per number: an entry's identity is its slot, whatever its text.
constexpr std::array<const char*, kMessageCount> kTexts = MakeTexts();

} // namespace

namespace message_detail {

struct MessageCatalogue {
    template <std::size_t... Number>
    static constexpr std::array<MessageId, kMessageCount> Make(std::index_sequence<Number...>) {
        return {{MessageId(&kTexts[Number])...}};
    }
};

} // namespace message_detail

// constexpr: filled before any code of any file runs.
constexpr std::array<MessageId, kMessageCount> Messages =
    message_detail::MessageCatalogue::Make(std::make_index_sequence<kMessageCount>());

MessageId NoMessage() noexcept {
    return MessageId();
}

boost::format MessageFormat(MessageId id) {
    boost::format format;
    format.exceptions(boost::io::no_error_bits);
    format.parse(id.str());
    return format;
}

std::string FormatMessage2(MessageId id, const std::string& a, const std::string& b) {
    return (MessageFormat(id) % a % b).str();
}

std::string FormatMessage2(MessageId id, const std::string& a, const char* b) {
    return FormatMessage2(id, a, std::string(b != nullptr ? b : ""));
}

std::string FormatMessage3(MessageId id, const std::string& a, const std::string& b,
                           const std::string& c) {
    return (MessageFormat(id) % a % b % c).str();
}
