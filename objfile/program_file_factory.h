#pragma once

// Where the script handler gets the script's program-file object for a target's program file.
// The program-file view, above this layer, installs the maker when the script module starts.

class CObjFile;
class ProgramFile;

using ProgramFileMaker = ProgramFile* (*)(CObjFile* file);

// Replaces the maker; null removes it.
void SetProgramFileMaker(ProgramFileMaker maker);
// A new program-file object owned by the caller, or none: for a null file, for a file that is
// not a multiplexer, and while no maker is installed.
ProgramFile* MakeProgramFileObject(CObjFile* file);
