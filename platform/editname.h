// Target names from wildcard patterns: the OS/2 edit-name rule (DosEditName,
// edit level 1) that COPY, MOVE and RENAME use to build each target.
#pragma once
#include <string>
#include <string_view>

namespace qora::platform {

// Applies the edit pattern to a source name (both without directories):
//   '?'  copies the source character at that place; at the source's dot or
//        end it copies nothing
//   '*'  copies the source up to the character that follows the star in the
//        pattern: up to the source's last dot when a '.' follows, up to the
//        next such character otherwise, the whole rest at the pattern's end
//   '.'  moves the source past its next dot and puts a dot
//   any other character is put as it is and takes the place of one source
//        character (none at the source's dot or end)
// An empty pattern leaves the source name as it is.
std::string EditName(std::string_view source, std::string_view pattern);

// The target of one source file: the directory part of the target
// specification followed by the source's name edited with the
// specification's name part. The name is cut to the room left in 262
// characters; a result ending in one dot (not two) loses that dot.
std::string TargetName(std::string_view targetSpec, std::string_view sourceName);

}  // namespace qora::platform
