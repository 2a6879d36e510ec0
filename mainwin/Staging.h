// Staging the payloads that the executable carries as resources.
#pragma once

#include "System.h"

// Writes the RCDATA resource of this executable to the file, replacing it. Throws Exception
// naming the resource or the file, with the system's reason.
void ExtractResource(const vcl::String& fileName, const vcl::String& resourceName);

// Deletes the file if it is there; stays silent whatever happens.
void DeleteIfExists(const vcl::String& fileName);
