#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

/** Checks on bytes before they reach a value-tree reader.

    ValueTree::readFromStream trusts every count and size in the stream: it reserves
    storage for an unchecked child count, allocates binary values of an unchecked size,
    recurses once per nesting level without limit, reads property and array counts
    that may run far past the data, and negates an unchecked integer. A damaged or
    hostile blob can therefore exhaust memory or the stack, or keep it busy for a very
    long time. These checks walk the same binary layout without building anything and
    accept only a complete, well-formed tree within generous limits; anything
    ValueTree::writeToStream produces for the engine's state passes unchanged.

    Names and string values must also be text that JUCE writes back byte for byte.
    OutputStream::writeString sizes a name from its decoded characters but copies the
    raw bytes, so a name in a non-shortest ("overlong") UTF-8 form would be saved
    without its terminator and every later save would be read one byte off; string
    values are re-encoded on writing, so they would not save as they were read either.
    Only well-formed UTF-8 (RFC 3629) is therefore accepted, which decodes and
    re-encodes to the same bytes. */
namespace PluginStateBlob
{
/** Deeper than any tree the engine writes (four levels), shallow enough for any stack.
    Counted from the parameter tree: a "QuilletRoot" root adds one level. */
inline constexpr int maxNestingDepth = 32;
/** Properties on one tree: setting each one searches those already there. A tree at the
    limit must hold "value", which the parameter state would otherwise add on saving. */
inline constexpr int maxPropertiesPerTree = 256;
/** Distinct type and property names, the engine's own included: each becomes a pooled
    identifier for the process's life. */
inline constexpr int maxDistinctNames = 4096;

/** True when the bytes are well-formed UTF-8 as RFC 3629 defines it: every character in
    its shortest form, no UTF-16 surrogates (U+D800..U+DFFF), nothing above U+10FFFF,
    no truncated sequence and no continuation byte without its lead byte. A zero byte is
    the character U+0000 here; the value-tree check never passes one inside a text. */
bool isWellFormedUtf8 (const void* text, std::size_t numBytes) noexcept;

/** The number of bytes of the well-formed character at the start of the bytes, or 0 when
    they do not start with one (or there are none). isWellFormedUtf8 is this, repeated. */
std::size_t wellFormedUtf8CharLength (const void* text, std::size_t numBytes) noexcept;

/** The text as well-formed UTF-8, the only text a saved state may hold: a UTF-16 surrogate
    pair encoded as two three-byte sequences (what JUCE makes of a pair read one escape at
    a time) becomes the character it stands for, and every other sequence that is not a
    character becomes U+FFFD. Well-formed text comes back unchanged. */
juce::String toWellFormedText (const juce::String& text);

/** True when the bytes begin with one complete value tree in JUCE's binary form within
    the limits above (bytes after the tree are allowed and ignored, as JUCE ignores them). */
bool isReadableValueTree (const void* data, std::size_t numBytes);

/** The tree a blob that passed isReadableValueTree holds: the tree juce::ValueTree::readFromData
    gives for it, read faster. */
juce::ValueTree readValueTree (const void* data, std::size_t numBytes);

/** A value's text as var::toString gives it, but "nan" for a NaN double: JUCE's conversion
    casts a NaN to an int, which is undefined. A restored state may hold a NaN wherever a
    text is expected (a parameter's or binding's "id", a preset's name). */
juce::String textOf (const juce::var& value);

/** Writes what ValueTree::writeToStream writes for a tree whose texts are all well-formed
    UTF-8, faster. */
void writeValueTree (const juce::ValueTree& tree, juce::OutputStream& out);

/** Mends a blob that fails isReadableValueTree only because string values hold UTF-16
    surrogates encoded one by one (ED A0..BF 80..BF), as saves made before names were
    cleaned could: each becomes U+FFFD in place. True when the blob was mended and is now
    readable; false, with the blob untouched, for every other blob. */
bool repairSurrogateText (juce::MemoryBlock& blob);

/** The one decision on which blobs the engine restores: setStateInformation restores from
    the bytes this returns and ignores a blob for which it returns nullptr. A readable blob
    (isReadableValueTree) is restored as it is; one that repairSurrogateText mends is
    restored from the mended copy, made in `mended`; any other is refused. */
const void* bytesToRestore (const void* data, std::size_t numBytes, juce::MemoryBlock& mended);

/** True when setStateInformation restores a state from these bytes, false when it ignores
    them: what a caller asks before handing a blob over, so that it never reports as loaded
    what the engine ignores nor refuses what the engine loads. */
bool engineAcceptsBlob (const void* data, std::size_t numBytes);
} // namespace PluginStateBlob
