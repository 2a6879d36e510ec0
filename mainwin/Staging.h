// Staging the payloads that the executable carries as RCDATA resources, each packed by
// resources/payload.py: the file's size and CRC-32 (little-endian), then its bytes as one raw
// deflate stream.
#pragma once

#include "Bytes.h"
#include "System.h"

// The file that a packed payload holds. Throws Exception naming the resource when the payload
// is damaged: short, a stream that does not inflate to the size it states, another CRC-32.
velmora::signing::Bytes UnpackPayload(velmora::signing::ByteView packed, const vcl::String& resourceName);

// The file that the payload in the resource of this executable holds. Throws Exception naming
// the resource when it is missing or damaged.
velmora::signing::Bytes PayloadBytes(const vcl::String& resourceName);

// Writes the payload in the resource of this executable to the file, replacing it. Throws
// Exception naming the resource or the file, with the reason; a damaged payload touches no
// file, and a file that could not be written whole is removed.
void ExtractResource(const vcl::String& fileName, const vcl::String& resourceName);

// False when a file of that name is there, can be read and holds other bytes than the payload
// (a file of the user's): staging would overwrite it. Nothing there, a copy of ours, or a file
// that cannot be read (an iu.exe still running) is left to staging.
bool HoldsResource(const vcl::String& fileName, const vcl::String& resourceName);

// Deletes the file if it is there; stays silent whatever happens.
void DeleteIfExists(const vcl::String& fileName);
