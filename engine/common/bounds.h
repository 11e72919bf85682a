// Bound: every bound on what an outside source may cost Tidewell (the recorder, the
// model, a page, another process, a file), in one place. Each reader takes its constant
// from here, and kBudgets and kFiles list them with what they protect and what happens
// past them; the README's tables of bounds show the same rows (a unit test holds them to
// these lists). How much of its own data a feature shows or sends (characters of a
// card, steps of a run, a prompt's share of the day) is the feature's, not a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tidewell::Bound {

inline constexpr size_t kKiB = size_t{1} << 10;
inline constexpr size_t kMiB = size_t{1} << 20;

// ---- The recorder

// An answer of the recorder read at most (a /search page of long texts, with room to
// spare), and so any HTTP answer read whole unless its caller names its own bound.
inline constexpr size_t kRecorderReplyBytes = 32 * kMiB;
// The JSON values of one answer of the recorder or one event of the model: a /search
// page holds some hundreds, a model's reply some thousands.
inline constexpr size_t kReplyJsonValues = 128 * kKiB;
// Seconds without a byte before a request to the recorder is abandoned, and seconds a
// whole request may take.
inline constexpr int kRecorderIdleSeconds = 60;
inline constexpr int kRecorderRequestSeconds = 120;

// Items asked for on every /search page, and read of it. The next page's offset moves
// on by the items read, not by those the page sent: a page holding more than this is
// read on from where its items stop, so nothing is skipped between the two.
inline constexpr int64_t kRecorderPageItems = 20;
// Characters asked for, and kept, of each captured text: a screen text or transcript
// of the refresh's harvest, a UI event's text, and one frame's screen text.
inline constexpr int64_t kCapturedTextChars = 8000;
inline constexpr int64_t kUiEventTextChars = 300;
inline constexpr int64_t kFrameTextChars = 100'000;
// Characters kept of each other text of a recorder row (or of a window or entry of its
// activity summary) that a rule reads, wherever the recorder's answers are read, before
// any rule reads it (a title, an address or an application's name of megabytes took the
// privacy, chat and direction rules minutes): a window title; an application's name; a
// browser's address (what HTTP asks every sender and receiver to take, 8,000 octets by
// RFC 9110, so that a cut leaves out nothing of an address a page is fetched by); a
// speaker's name; and the recorder's words for a row's audio device, UI event and text
// source ("input", "window_focus", "ocr"), which rules compare whole with far shorter
// words, so that a cut changes no comparison.
inline constexpr size_t kWindowTitleChars = 1000;
inline constexpr size_t kAppNameChars = 256;
inline constexpr size_t kUrlChars = 8000;
inline constexpr size_t kSpeakerNameChars = 256;
inline constexpr size_t kRecorderWordChars = 64;

// What the refresh's harvest may cost, in bytes (a page costs the larger of its size and
// what its rows hold). A 30-minute slice holds its rows until it ends, and stops at
// kHarvestSliceBytes; each pass stops at its own total. The slice budget belongs to the
// harvest alone: the history index hands its rows on every kIndexPieceBytes instead, so
// it holds no slice whole, and only its page quota (kIndexHalfHourPages) and its byte
// budget (kIndexHalfHourBytes, far above what that many honest pages cost) end its read.
inline constexpr size_t kHarvestSliceBytes = 16 * kMiB;
inline constexpr size_t kHarvestScreenBytes = 96 * kMiB;
inline constexpr size_t kHarvestAudioBytes = 16 * kMiB;
inline constexpr size_t kHarvestUiEventBytes = 4 * kMiB;
// Pages of the harvest's screen pass and of its UI events, over the whole window.
inline constexpr int64_t kHarvestScreenPages = 1500;
inline constexpr int64_t kHarvestUiEventPages = 120;

// ---- The model

// A model's reply read at most: its text (a reply that is one JSON document: its body),
// and each line of a stream. A Claude Code transcript is read one such line's worth a
// tick, so any line that fits is read whole.
inline constexpr size_t kModelLineBytes = 16 * kMiB;
// All the lines of one streamed reply together: far past the events of the longest
// text a reply may hold, not past its lines endlessly.
inline constexpr size_t kModelStreamBytes = 64 * kMiB;
// Seconds without a byte of the model before its call is abandoned.
inline constexpr int kModelIdleSeconds = 300;
// Seconds a whole model call may take: an answer in the command bar; the second reader,
// a draft, an agent plan or a use-case card; the detection pass.
inline constexpr int kAnswerCallSeconds = 120;
inline constexpr int kModelCallSeconds = 240;
inline constexpr int kDetectionCallSeconds = 360;
// The live preview of an answer while it streams: far past the longest answer asked for.
inline constexpr size_t kAnswerPreviewBytes = 64 * kKiB;
// An error reply of the model read within one line, and the standard error of a child
// tool kept (its first bytes): enough to say what went wrong.
inline constexpr size_t kModelErrorLineBytes = 64 * kKiB;
inline constexpr size_t kToolErrorBytes = 64 * kKiB;
// Characters of each of an item's texts (its step, what it says, its title, each quote)
// that the due-date rule reads at most: as much as the pages show of a text. A day file's
// item may hold megabytes; its due date is read from its start, cut at the white space
// before a word, number or date the bound would split (and before a day and month whose
// year follows the cut), so that none is read in part.
inline constexpr int64_t kDueDateTextChars = 4000;

// ---- JSON and the pages

// The deepest nesting of arrays and objects read from any JSON text: no value in memory
// is deep enough for a copy, a comparison or a write (all recursive) to exhaust the stack.
inline constexpr int kJsonDepth = 128;
// A JSON file may hold one value per this many of its limit's bytes (the day files the
// engine writes hold one for about 35).
inline constexpr size_t kFileBytesPerJsonValue = 32;
// The JSON text passed between the shell and a page either way (a page's message, the
// payload, an answer with its thumbnails), and its values once parsed (a payload
// carries those of the day file).
inline constexpr size_t kPageMessageBytes = 64 * kMiB;
inline constexpr size_t kPageMessageValues = 1 * kMiB;
// The application names one page request asks icons for, and the characters of a name
// that may have one: past any application's name.
inline constexpr size_t kIconNames = 80;
inline constexpr size_t kIconNameChars = 80;

// ---- Frames

// A frame's picture is refused from its header when it claims more pixels than two 8K
// screens side by side, or when the decoder would hold it whole (a progressive picture,
// two bytes a sample) in more than kFrameDecodeBytes. It is kept at most kFrameSide
// pixels on its longer side: the most the pages show.
inline constexpr int64_t kFramePixels = int64_t{2} * 7680 * 4320;
inline constexpr int64_t kFrameDecodeBytes = int64_t{128} * kMiB;
inline constexpr int kFrameSide = 1600;
// Seconds without a byte before a frame's download is abandoned, and seconds the whole
// download may take: the item is left without that picture, and the next refresh tries
// again.
inline constexpr int kFrameIdleSeconds = 15;
inline constexpr int kFrameDownloadSeconds = 20;

// ---- The condenser and the panel log

// About what the condenser's tables of a window's distinct lines may take (a line's text
// and about what its tables take, a long line once for every line it may be cut into):
// room for the distinct lines of a heavy day, and for most of the harvest's screen budget
// (kHarvestScreenBytes) when none of it repeats. It bounds the peak memory of a refresh.
inline constexpr size_t kCondensedLineBytes = 192 * kMiB;
// Sampled hashes of AI-chat text the condenser checks other windows' lines against; each
// text's sightings are held once, however often it is seen again.
inline constexpr size_t kChatEchoHashes = 1'500'000;
// What the readers of panels.log read, from its end: more than three days of lines of
// the heaviest use. A log past kPanelLogBytes is cut to the last three days of those,
// whatever its first line, so that a megabyte of lines comes between two cuts.
inline constexpr size_t kPanelLogTailBytes = 1 * kMiB;
inline constexpr size_t kPanelLogBytes = 2 * kPanelLogTailBytes;

// ---- The history index

// Pages of each half-hour of capture the history index reads: in its forward pass, and in
// its steps back or into a gap. A read hands its rows on to be stored every
// kIndexPieceBytes, so it holds at most a piece and a page, however much a half-hour
// holds; kHarvestSliceBytes never cuts it.
inline constexpr int kIndexHalfHourPages = 600;
inline constexpr int kIndexStepPages = 500;
inline constexpr size_t kIndexPieceBytes = 8 * kMiB;
// What the screen text, and the audio, of each half-hour the history index reads may
// cost (a page costs its bytes or what its rows hold, whichever is more): more than
// twice what 600 full pages of an honest recorder take, whose texts are cut at
// kIndexScreenTextChars. Pages that carry megabytes the index does not keep stop here,
// not at the page quota.
inline constexpr size_t kIndexHalfHourBytes = 128 * kMiB;
// Characters asked for of each screen text and transcript indexed; the index keeps at
// most kIndexScreenTextChars of any text but a note's.
inline constexpr int64_t kIndexScreenTextChars = 4000;
inline constexpr int64_t kIndexAudioTextChars = 2000;
// Notes of the vault looked at in one scan; a note's file size at which it is left out;
// the bytes of a note read, and the characters of it indexed.
inline constexpr int kVaultNotes = 5000;
inline constexpr uintmax_t kVaultNoteBytes = 2'000'000;
inline constexpr size_t kVaultNoteReadBytes = 200'000;
inline constexpr size_t kVaultNoteChars = 16'000;

// ---- Questions

// Questions answered at once, and waiting beyond those; a question past both is refused.
inline constexpr size_t kQuestionsAtOnce = 3;
inline constexpr size_t kQuestionsWaiting = 4;
// Pages each of a question's day searches of the recorder reads for a day or less
// (fewer a day for longer periods), and the characters of each row.
inline constexpr int64_t kAskDayPages = 30;
inline constexpr int64_t kAskDayTextChars = 160;
// Seconds after a question's start past which no other day is searched and no window's
// fuller text fetched.
inline constexpr int kAskDaySearchSeconds = 18;
inline constexpr int kAskWindowSeconds = 30;
// Characters of a window's fuller text and of each transcript row a question reads; so
// also of each screen text and transcript of the recorder's activity summary it reads.
inline constexpr int64_t kAskWindowTextChars = 2500;
inline constexpr int64_t kAskAudioTextChars = 1200;
// The answers kept in ask-history.json.
inline constexpr size_t kAskHistoryAnswers = 40;

// ---- Other processes

// The start of another process's command line or environment read from /proc: the
// session id and $DISPLAY come long before a prompt of megabytes.
inline constexpr size_t kProcessTextBytes = 1 * kMiB;

// ---- Files read whole (kFiles)

// Copies of one damaged file kept aside (<name>.bad, <name>.bad.1, ...): a file damaged
// again and again fills no disk.
inline constexpr size_t kKeptAsideCopies = 5;

inline constexpr size_t kDayFileBytes = 16 * kMiB;
inline constexpr size_t kTimelineBytes = 16 * kMiB;
inline constexpr size_t kConfigBytes = 1 * kMiB;
inline constexpr size_t kContextBytes = 4 * kMiB;
inline constexpr size_t kAskHistoryBytes = 16 * kMiB;
inline constexpr size_t kWithheldBytes = 4 * kMiB;
inline constexpr size_t kReadsBytes = 1 * kMiB;
inline constexpr size_t kObsidianCacheBytes = 8 * kMiB;
inline constexpr size_t kUseCaseItemBytes = 4 * kMiB;
inline constexpr size_t kManifestBytes = 8 * kMiB;
// One answer of the recorder, which the frames folder's pictures come from.
inline constexpr size_t kFrameFileBytes = kRecorderReplyBytes;
// A fingerprint: 16 hexadecimal digits.
inline constexpr size_t kFingerprintBytes = 16;
inline constexpr size_t kDefaultsBytes = 64 * kKiB;
inline constexpr size_t kAutostartBytes = 64 * kKiB;
// A deliverable's Markdown is kept in the day file as well: whole, unless the day would
// pass kDayFileBytes with it (then its copy there is cut, as the day's longest texts are).
inline constexpr size_t kDeliverableBytes = kDayFileBytes;
// A deliverable copied from a page is a note: not read into memory past this.
inline constexpr size_t kCopiedDeliverableBytes = 2 * kMiB;
inline constexpr size_t kLooseEndsNoteBytes = 2 * kMiB;
inline constexpr size_t kObsidianSettingsBytes = 1 * kMiB;
inline constexpr size_t kUserDirsBytes = 64 * kKiB;
inline constexpr size_t kStartupFileBytes = 1 * kMiB;

// ---- The lists

enum class Unit { bytes, characters, items, pages, values, levels, pixels, seconds };

// What happens to what passes a bound.
enum class Past {
  refused,        // nothing of it is used: the read ends with its source's error, or the
                  // reader keeps what it had, and the log says why
  cutAndCounted,  // what came within the bound is used; the rest is left out, counted as
                  // incomplete and logged
  logged,         // what came within the bound is used; the rest is left out, and the log
                  // says so
  cut,            // kept within the bound by design (a text's start, the newest items, a
                  // picture scaled down); the rest is left out
  readOn,         // read in turns of the bound: nothing is left out
};

struct Budget {
  std::string_view name;
  uint64_t value;
  Unit unit;
  std::string_view protects;
  Past past;
};

inline constexpr Budget kBudgets[] = {
    {"recorder answer", kRecorderReplyBytes, Unit::bytes, "memory against an answer of any size",
     Past::refused},
    {"JSON values of a recorder answer or model event", kReplyJsonValues, Unit::values,
     "memory against many small values", Past::refused},
    {"recorder idle", kRecorderIdleSeconds, Unit::seconds, "a refresh against a silent recorder",
     Past::refused},
    {"recorder request", kRecorderRequestSeconds, Unit::seconds,
     "a refresh against a recorder that trickles", Past::refused},
    {"recorder page", kRecorderPageItems, Unit::items, "memory against a page of any length",
     Past::readOn},
    {"captured text", kCapturedTextChars, Unit::characters, "the harvest's memory", Past::cut},
    {"UI event text", kUiEventTextChars, Unit::characters, "the harvest's memory", Past::cut},
    {"frame text", kFrameTextChars, Unit::characters, "memory against a frame of any length",
     Past::cut},
    {"window title", kWindowTitleChars, Unit::characters, "the title rules' time", Past::cut},
    {"application name", kAppNameChars, Unit::characters,
     "the privacy, chat and direction rules' time", Past::cut},
    {"browser address", kUrlChars, Unit::characters, "the privacy, chat and direction rules' time",
     Past::cut},
    {"speaker name", kSpeakerNameChars, Unit::characters,
     "the harvest's memory and the index's size", Past::cut},
    {"audio device, UI event or text source", kRecorderWordChars, Unit::characters,
     "the harvest's memory", Past::cut},
    {"harvest slice", kHarvestSliceBytes, Unit::bytes, "the harvest's memory", Past::cutAndCounted},
    {"harvest screen pass", kHarvestScreenBytes, Unit::bytes, "the harvest's memory",
     Past::cutAndCounted},
    {"harvest audio pass", kHarvestAudioBytes, Unit::bytes, "the harvest's memory",
     Past::cutAndCounted},
    {"harvest UI event pass", kHarvestUiEventBytes, Unit::bytes, "the harvest's memory",
     Past::cutAndCounted},
    {"harvest screen pages", kHarvestScreenPages, Unit::pages, "the refresh's time",
     Past::cutAndCounted},
    {"harvest UI event pages", kHarvestUiEventPages, Unit::pages, "the refresh's time",
     Past::cutAndCounted},
    {"model reply or stream line", kModelLineBytes, Unit::bytes,
     "memory against a reply of any size", Past::refused},
    {"model stream", kModelStreamBytes, Unit::bytes, "memory and time against an endless stream",
     Past::refused},
    {"model idle", kModelIdleSeconds, Unit::seconds, "a call against a silent model",
     Past::refused},
    {"answer call", kAnswerCallSeconds, Unit::seconds, "a question's time", Past::refused},
    {"model call", kModelCallSeconds, Unit::seconds, "a run's or a refresh's time", Past::refused},
    {"detection call", kDetectionCallSeconds, Unit::seconds, "a refresh's time", Past::refused},
    {"answer preview", kAnswerPreviewBytes, Unit::bytes, "the command bar's updates", Past::cut},
    {"model error line", kModelErrorLineBytes, Unit::bytes, "memory against an endless error",
     Past::cut},
    {"tool error output", kToolErrorBytes, Unit::bytes, "memory against a chatty tool", Past::cut},
    {"item text read for its due date", kDueDateTextChars, Unit::characters,
     "a merge's time on a large day", Past::cut},
    {"JSON nesting", kJsonDepth, Unit::levels, "the stack", Past::refused},
    {"JSON file bytes per value", kFileBytesPerJsonValue, Unit::bytes,
     "memory against many small values", Past::refused},
    {"page message", kPageMessageBytes, Unit::bytes, "memory against a page's message",
     Past::refused},
    {"JSON values of a page message", kPageMessageValues, Unit::values,
     "memory against many small values", Past::refused},
    {"icon names a request", kIconNames, Unit::items, "the icon lookups of one page message",
     Past::cut},
    {"icon name", kIconNameChars, Unit::characters, "the icon lookups of one page message",
     Past::refused},
    {"frame pixels", static_cast<uint64_t>(kFramePixels), Unit::pixels,
     "memory against a picture's header", Past::refused},
    {"frame decoded whole", static_cast<uint64_t>(kFrameDecodeBytes), Unit::bytes,
     "memory against a progressive picture", Past::refused},
    {"frame side", kFrameSide, Unit::pixels, "the frames folder and the pages", Past::cut},
    {"frame download idle", kFrameIdleSeconds, Unit::seconds, "a refresh against a silent recorder",
     Past::refused},
    {"frame download", kFrameDownloadSeconds, Unit::seconds,
     "a refresh against a recorder that trickles", Past::refused},
    {"condensed lines of a window", kCondensedLineBytes, Unit::bytes, "the condenser's memory",
     Past::cutAndCounted},
    {"chat echo hashes", kChatEchoHashes, Unit::items, "the condenser's memory", Past::cut},
    {"panels.log read", kPanelLogTailBytes, Unit::bytes, "memory against a log of any size",
     Past::cut},
    {"panels.log size", kPanelLogBytes, Unit::bytes, "the disk against a log that only grows",
     Past::cut},
    {"Claude Code transcript a tick", kModelLineBytes, Unit::bytes,
     "memory against a transcript of any size", Past::readOn},
    {"index half-hour pages", kIndexHalfHourPages, Unit::pages, "the index pass's time",
     Past::cutAndCounted},
    {"index step pages", kIndexStepPages, Unit::pages, "the index pass's time",
     Past::cutAndCounted},
    {"index piece", kIndexPieceBytes, Unit::bytes, "the index pass's memory", Past::readOn},
    {"index half-hour bytes", kIndexHalfHourBytes, Unit::bytes, "the index pass's time",
     Past::cutAndCounted},
    {"index screen text", kIndexScreenTextChars, Unit::characters, "the index's size", Past::cut},
    {"index audio text", kIndexAudioTextChars, Unit::characters, "the index's size", Past::cut},
    {"vault notes a scan", kVaultNotes, Unit::items, "a scan's time", Past::logged},
    {"vault note file", kVaultNoteBytes, Unit::bytes, "a scan's time", Past::refused},
    {"vault note read", kVaultNoteReadBytes, Unit::bytes, "a scan's memory", Past::cut},
    {"vault note indexed", kVaultNoteChars, Unit::characters, "the index's size", Past::cut},
    {"questions at once", kQuestionsAtOnce, Unit::items,
     "the processor against a flood of questions", Past::refused},
    {"questions waiting", kQuestionsWaiting, Unit::items, "memory against a flood of questions",
     Past::refused},
    {"ask day search pages", kAskDayPages, Unit::pages, "a question's time", Past::cutAndCounted},
    {"ask day search text", kAskDayTextChars, Unit::characters, "a question's memory", Past::cut},
    {"ask day searches", kAskDaySearchSeconds, Unit::seconds, "a question's time", Past::cut},
    {"ask window texts", kAskWindowSeconds, Unit::seconds, "a question's time", Past::cut},
    {"ask window text", kAskWindowTextChars, Unit::characters, "a question's prompt", Past::cut},
    {"ask audio text", kAskAudioTextChars, Unit::characters, "a question's prompt", Past::cut},
    {"ask-history.json answers", kAskHistoryAnswers, Unit::items, "the history's size", Past::cut},
    {"process command line or environment", kProcessTextBytes, Unit::bytes,
     "memory against a command line of any size", Past::cut},
    {"kept-aside copies of a file", kKeptAsideCopies, Unit::items,
     "the disk against a file damaged again and again", Past::logged},
};

// What becomes of a file read whole that is damaged: past its limit, not JSON or not
// what it should hold, or anything but a regular file.
enum class Damaged {
  keptAside,  // moved aside to <name>.bad (or .bad.N), and a new one written
  replaced,   // taken as missing: the next write replaces it
  refused,    // left as it is, and not used (said in the log where it matters)
};

struct File {
  std::string_view path;
  size_t limit;  // bytes; a larger file is refused by its size before anything is read
  Damaged damaged;
};

inline constexpr File kFiles[] = {
    {"<support>/today.json", kDayFileBytes, Damaged::keptAside},
    {"<support>/timeline.json", kTimelineBytes, Damaged::replaced},
    {"<support>/config.json", kConfigBytes, Damaged::refused},
    {"<support>/ctx/<item>.json", kContextBytes, Damaged::replaced},
    {"<support>/ask-history.json", kAskHistoryBytes, Damaged::keptAside},
    {"<support>/withheld-frames.json", kWithheldBytes, Damaged::keptAside},
    {"<support>/reads.json", kReadsBytes, Damaged::replaced},
    {"<support>/obsidian/<day>-<vault>.json", kObsidianCacheBytes, Damaged::replaced},
    {"<support>/usecases/items/<item>.json", kUseCaseItemBytes, Damaged::replaced},
    {"<support>/usecases/<item>-manifest.json", kManifestBytes, Damaged::refused},
    {"<support>/frames/<frame>.jpg", kFrameFileBytes, Damaged::replaced},
    {"<support>/deliverables-written/<fingerprint>", kFingerprintBytes, Damaged::refused},
    {"$XDG_CONFIG_HOME/Tidewell/defaults.ini", kDefaultsBytes, Damaged::keptAside},
    {"~/.config/autostart/tidewell.desktop", kAutostartBytes, Damaged::replaced},
    {"<deliverables>/<day>/<item>.md", kDeliverableBytes, Damaged::refused},
    {"<deliverables>/<day>/<item>.md (copied from a page)", kCopiedDeliverableBytes,
     Damaged::refused},
    {"<vault>/Tidewell/<day> Loose ends.md", kLooseEndsNoteBytes, Damaged::refused},
    {"obsidian.json, <vault>/.obsidian/daily-notes.json", kObsidianSettingsBytes, Damaged::refused},
    {"$XDG_CONFIG_HOME/user-dirs.dirs", kUserDirsBytes, Damaged::refused},
    {"~/.bashrc and the other shell start-up files", kStartupFileBytes, Damaged::refused},
    {"share/tidewell/sample-today.json", kDayFileBytes, Damaged::refused},
};

}  // namespace tidewell::Bound
