// The registry files of Windows' and Wine's reg tool ("Windows Registry
// Editor Version 5.00", UTF-16LE, CR LF), for HKEY_CURRENT_USER: the text
// that `reg import` takes, and a reader of the text that `reg export` gives.
// While a Wine server holds the hive, the Wine file backend reaches it
// through these. Plain text work, no system calls.
//
// The reg tool's text escapes names only in part: a value name's
// backslash, quote, CR and LF, and nothing of a key name, which runs raw to
// the last ']' of its line. So the writer refuses what the text cannot
// carry, and the reader reads a key name that holds a line break (Wine
// writes it raw) by where the key's values start: the key line ends at the
// first "]" and line end after which value lines follow, up to a blank line
// and the next key line. (A name that holds a whole blank line and key line
// reads as two keys: Wine's text for it is the same as for those two.)
//
// Not for code above platform/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_document.h"

namespace mirels::platform {

// The changes as a file for `reg import` (UTF-16LE with its byte-order
// mark): each change a key line, with the value line of a value change, in
// order. Values go in hex form with their own type, so their bytes arrive
// as they are; deletions as "[-key]" and "name"=-. Raises
// ERegistryException, naming what, for anything the text cannot carry or
// Wine cannot hold (before any text is made): a key name holding a line
// break or a zero character, a value name holding a zero character, a name
// over Wine's limits or not UTF-8, a value at the hive's root, a deletion of
// the root, and a text value (REG_SZ) that is not one text ended by one zero
// character (Wine's export would show it cut short, so what Wine holds
// could never be told).
std::string RegImportText(const std::vector<RegistryChange>& changes);
// Raises what RegImportText would raise for this one change.
void CheckImportable(const RegistryChange& change);

// Reads such a file (UTF-16LE, the byte-order mark optional) into its
// statements, in order: a key line gives CreateKey (DeleteKey for
// "[-key]"), and each of its value lines SetValue (DeleteValue for =-) on
// that key. Raises ERegistryException naming `sourceName` and the line for a
// text that does not read.
std::vector<RegistryChange> ReadRegText(std::string_view utf16le, const std::string& sourceName);

// `reg export` of the key `root` (key names; empty for the whole hive) as a
// document in Wine's file form: every key the export lists, empty ones
// included; values at the hive's root, which Wine's file has no place for,
// left out. Raises ERegistryException for a text that does not read or that
// lists a key outside `root`.
RegistryDocument RegExportToDocument(std::string_view utf16le, const std::string& sourceName,
                                     const std::vector<std::string>& root);

}  // namespace mirels::platform
