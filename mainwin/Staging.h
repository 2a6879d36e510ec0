// Staging the payloads that the executable carries as resources.
#pragma once

#include "System.h"

// Writes the RCDATA resource of this executable to the file, replacing it. Throws Exception
// naming the resource or the file, with the system's reason.
void ExtractResource(const vcl::String& fileName, const vcl::String& resourceName);

// False when a file of that name is there, can be read and holds other bytes than the resource
// (a file of the user's): staging would overwrite it. Nothing there, a copy of ours, or a file
// that cannot be read (an iu.exe still running) is left to staging.
bool HoldsResource(const vcl::String& fileName, const vcl::String& resourceName);

// Deletes the file if it is there; stays silent whatever happens.
void DeleteIfExists(const vcl::String& fileName);
