// The option chunk of the modifier's scene data: the fields of the options record back to back,
// no tags or padding, in the order and widths of the data revision that wrote them.
#pragma once

#include "plugin/options/packer_options.h"

#include <hostsdk/save_load.h>

namespace nelmora
{

// Writes chunk 1 with the 42 fields of the current revision (every option but multiDevice).
// Throws IOErrorT with the host's result when a write fails; the chunk is then left open.
void writeOptionsChunk(ISave* isave, const PackerOptionsT& options);

// Reads chunk 1 of data revision `revision` (1..10), which must be the next chunk, into
// `options`: the revision's fields as stored, then, for revisions 1..9, the migration defaults
// of what the revision lacks. Fields the revision lacks and migration does not set keep their
// values. Bytes after the revision's fields are not read. Throws IOErrorT when the chunk does not
// open, a read fails (also a chunk too short for the revision) or the chunk does not close;
// InvalidDataFormatExceptionT when the chunk's id is not 1 or an enumeration lies outside its
// range; std::runtime_error "Unexpected data revision encountered" for a revision outside 1..10.
// On a throw, `options` may hold some of the stored fields: read into a copy.
void loadOptionsRevision(ILoad* iload, int revision, PackerOptionsT& options);

} // namespace nelmora
