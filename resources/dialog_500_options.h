/*
 * Declares the Options dialog as data: a named id for each control a controller reads or writes,
 * and one template array that lists every control in display order, tab after tab. Tab membership
 * comes only from a control's position in that array, so ids need not form ranges per tab. Three
 * parallel arrays of kOptionsTabCount entries tie tab index, tab name and first control id
 * together. Static labels and notes have numeric ids written straight into the array, with no
 * named constant, because nothing but layout refers to them.
 */
#pragma once
// Dialog 500, Options: thirteen tabs over one tab strip. Every control of every tab is a child of
// the dialog; the rows of one tab follow each other, from the tab's first control (listed in
// kOptionsTabFirstControl) to the next tab's, and the controller shows one tab's rows at a time.
// OK and Cancel belong to no tab.
#include "resources/dialog_template.h"

// The dialog's own id, passed to the template at the end of the file; the control ids below are
// separate from it.
inline constexpr int IDD_OPTIONS = 500;
// Listed first in kOptionsControls, before Playback's first control 1000, so the tab strip belongs
// to no tab and stays visible. It spans y 7 to 27, and every tab's rows start at y 30 just below
// it.
inline constexpr int IDC_OPTIONS_TABS = 501;

// Playback
inline constexpr int IDC_OPT_DEVICE = 502;
// Playback ids are scattered (503-507, 531, 532, 539, 548, 901-904, 998, 999, 1310). Declaration
// order here does not match layout order: IDC_OPT_SHOW_TITLE is declared fifth but placed after
// the tray check box in the array.
inline constexpr int IDC_OPT_ALLOW_AMPLIFY = 503;
inline constexpr int IDC_OPT_REMEMBER_STATE = 504;
// A drop-down list whose caption is the unnamed static 1001, placed just before it in the array.
inline constexpr int IDC_OPT_REMEMBER_POS = 505;
inline constexpr int IDC_OPT_VOLUME_STEP = 506;
inline constexpr int IDC_OPT_SHOW_TITLE = 507;
inline constexpr int IDC_OPT_BRING_TO_FRONT = 531;
inline constexpr int IDC_OPT_LOAD_FOLDER = 532;
inline constexpr int IDC_OPT_MINIMIZE_TO_TRAY = 539;
inline constexpr int IDC_OPT_FILE_TYPES = 548;
inline constexpr int IDC_OPT_AUTO_ADVANCE = 901;
// A numeric edit captioned by static 903. That label sits between the 901 and 904 constants but
// has no name of its own.
inline constexpr int IDC_OPT_REWIND_ON_PAUSE = 902;
inline constexpr int IDC_OPT_PLAYLIST_FOLLOW = 904;
inline constexpr int IDC_OPT_CHECK_UPDATES = 998;
inline constexpr int IDC_OPT_MULTIPLE_INSTANCES = 999;
// Placed at x 222 on the same row (y 210) as the volume step; its label 1311 sits at x 170, so two
// label/control pairs share one line.
inline constexpr int IDC_OPT_LANGUAGE = 1310;
// Recording
inline constexpr int IDC_OPT_RECORDING_PATH = 830;
// Fills IDC_OPT_RECORDING_PATH; the path edit itself is not read-only, so the folder can also be
// typed.
inline constexpr int IDC_OPT_RECORDING_BROWSE = 831;
inline constexpr int IDC_OPT_RECORDING_TEMPLATE = 832;
// Drop-down lists for format and bitrate. Note 1016 limits bitrate to MP3 and OGG only in its
// text; the template does not link the two controls.
inline constexpr int IDC_OPT_RECORDING_FORMAT = 833;
inline constexpr int IDC_OPT_RECORDING_BITRATE = 834;
// Downloads
inline constexpr int IDC_OPT_DOWNLOADS_PATH = 980;
// The downloads path edit (980) is kReadOnly, so this button is the only way to change it from the
// dialog.
inline constexpr int IDC_OPT_DOWNLOADS_BROWSE = 981;
inline constexpr int IDC_OPT_ORGANIZE_BY_FEED = 982;
// Speech
inline constexpr int IDC_OPT_SPEAK_TRACK_CHANGE = 840;
// Four check boxes stacked 12 apart from y 44, under the unnamed intro static 1030 that starts the
// Speech tab.
inline constexpr int IDC_OPT_SPEAK_VOLUME = 841;
inline constexpr int IDC_OPT_SPEAK_EFFECT = 842;
inline constexpr int IDC_OPT_SPEAK_YT_HYBRID = 843;
// Movement: the twelve seek units in the order of SeekUnitEnabled, then the chapters.
inline constexpr int kSeekUnitCheckIds[12] = {510, 511, 512, 513, 514, 515,
                                              516, 545, 546, 517, 518, 519};
// The thirteenth check box of the Movement tab. It follows the twelve listed in kSeekUnitCheckIds,
// whose order 510-516, 545, 546, 517-519 matches the array: 1 s to 10 min in the left column, then
// 30 min, 1 hour and the track units on the right.
inline constexpr int IDC_OPT_CHAPTER_SEEK = 900;
// Global Hotkeys (filled and driven by the hotkeys' own code)
inline constexpr int IDC_OPT_HOTKEYS_LIST = 540;
// The Global Hotkeys tab has no intro label; its enable check box (544) is the tab's first row,
// which is why kOptionsTabFirstControl[5] is 544 and not a 10xx static. The list box runs from y
// 56 to 206, and these three buttons sit beneath it at y 210.
inline constexpr int IDC_OPT_HOTKEY_ADD = 541;
inline constexpr int IDC_OPT_HOTKEY_EDIT = 542;
inline constexpr int IDC_OPT_HOTKEY_REMOVE = 543;
inline constexpr int IDC_OPT_HOTKEYS_ENABLED = 544;
// Effects: the four stream parameters in the order of StreamParamInCycle, the effect groups 1-7.
inline constexpr int kStreamParamCheckIds[4] = {550, 551, 552, 553};
// A drop-down list captioned by static 1051 ("Step:"), under the four stream-parameter check boxes
// 550-553.
inline constexpr int IDC_OPT_RATE_STEP = 554;
// Reverb is a drop-down list, not a check box. Entry 0 of kEffectGroupCheckIds is 0 and names no
// control here; group n's check box is entry n. For example, group 6 is 920, "Convolution Reverb",
// and group 7 is 566.
inline constexpr int IDC_OPT_REVERB = 560;
inline constexpr int kEffectGroupCheckIds[8] = {0, 561, 562, 563, 564, 565, 920, 566};
// Read-only, so the impulse-response file is chosen through IDC_OPT_IR_CHOOSE, the small "..."
// button beside it.
inline constexpr int IDC_OPT_IR_FILE = 921;
inline constexpr int IDC_OPT_IR_CHOOSE = 922;
// Advanced
inline constexpr int IDC_OPT_BUFFER_SIZE = 570;
// Drop-down list on the same row as the buffer size (y 42), at x 232, after its label 1062.
inline constexpr int IDC_OPT_UPDATE_PERIOD = 571;
inline constexpr int IDC_OPT_TEMPO_ALGORITHM = 572;
// Plain edits without kNumber. The ranges 20-500, 200-5k and 2k-20k appear only in the text of
// labels 1066-1068.
inline constexpr int IDC_OPT_EQ_BASS = 573;
inline constexpr int IDC_OPT_EQ_MID = 574;
inline constexpr int IDC_OPT_EQ_TREBLE = 575;
inline constexpr int IDC_OPT_LEGACY_VOLUME = 576;
inline constexpr int IDC_OPT_BATCH_DELAY = 577;
// A push button, not a check box, so it stores no state; it is the last row of the Advanced tab.
inline constexpr int IDC_OPT_RESET_ORDER = 578;
// YouTube
inline constexpr int IDC_OPT_API_KEY = 762;
// The YouTube tab starts at static 1071, not at 1070. Label 766, "0 = unlimited", captions the
// numeric cache-limit edit.
inline constexpr int IDC_OPT_CLEAR_CACHE_ON_EXIT = 763;
inline constexpr int IDC_OPT_CLEAR_CACHE_NOW = 764;
inline constexpr int IDC_OPT_CACHE_LIMIT = 765;
// SoundTouch
inline constexpr int IDC_OPT_ANTI_ALIAS = 580;
// Declared second but laid out after the three check boxes (580, 582, 586), captioned by static
// 1081 at y 84.
inline constexpr int IDC_OPT_AA_LENGTH = 581;
inline constexpr int IDC_OPT_QUICK_ALGORITHM = 582;
inline constexpr int IDC_OPT_SEQUENCE = 583;
inline constexpr int IDC_OPT_SEEK_WINDOW = 584;
// Sequence, seek window and overlap are numeric edits. Note 1086 says 0 means automatic, but only
// in its text and only for the first two.
inline constexpr int IDC_OPT_OVERLAP = 585;
inline constexpr int IDC_OPT_PREVENT_CLICK = 586;
inline constexpr int IDC_OPT_INTERPOLATION = 587;
// Speedy, Spectral, MIDI
inline constexpr int IDC_OPT_NONLINEAR = 610;
// Speedy (1090), Spectral (1100) and MIDI (1110) are three separate tabs despite the shared
// heading. Speedy's only named control is IDC_OPT_NONLINEAR.
inline constexpr int IDC_OPT_SPECTRAL_PRESET = 615;
inline constexpr int IDC_OPT_TONALITY = 616;
inline constexpr int IDC_OPT_SOUNDFONT = 620;
inline constexpr int IDC_OPT_SOUNDFONT_BROWSE = 621;
// A numeric edit; the range 1-1000 and default 128 are only the text of note 1113 beside it.
inline constexpr int IDC_OPT_MAX_VOICES = 622;
inline constexpr int IDC_OPT_SINC = 623;

// Sizes the three tab tables below; adding a tab means one entry in each, plus its rows in
// kOptionsControls.
inline constexpr int kOptionsTabCount = 13;
// Index i names the tab whose rows start at kOptionsTabFirstControl[i]. For example, index 8
// "YouTube" pairs with 1071.
inline constexpr const char* kOptionsTabNames[kOptionsTabCount] = {
    "Playback", "Recording", "Downloads", "Speech",    "Movement", "Global Hotkeys", "Effects",
    "Advanced", "YouTube",   "SoundTouch", "Speedy", "Spectral", "MIDI"};
// These are control ids, not positions in kOptionsControls, so each must occur in that array
// exactly once, in the same order as here. A tab runs from its id's row up to the row of the next
// entry. The last entry, 1110, has no successor; only IDOK and IDCANCEL follow the MIDI rows.
inline constexpr int kOptionsTabFirstControl[kOptionsTabCount] = {
    1000, 1010, 1020, 1030, 1040, 544, 1050, 1060, 1071, 1080, 1090, 1100, 1110};

// Short names for styles from dialog_template.h, used to keep rows on one line. The other styles
// (kNumber, kReadOnly, kPassword, kNote, kDefaultButton) are used under their own names.
inline constexpr ControlStyle kCheck = kCheckBox;
inline constexpr ControlStyle kList = kDropDownList;

// Each row is {id, class, x, y, width, height, style, caption}. The caption is nullptr for the tab
// strip, edits, drop-down lists and the list box. Every tab reuses the area from y 30 down, so
// overlapping rows of different tabs show correctly only when one tab is visible at a time.
inline constexpr ControlTemplate kOptionsControls[] = {
    {IDC_OPTIONS_TABS, ControlClass::Tab, 7, 7, 326, 20, kStyleNone, nullptr},

    {1000, ControlClass::Static, 10, 30, 78, 10, kStyleNone, "&Output device:"},
    {IDC_OPT_DEVICE, ControlClass::ComboBox, 90, 28, 180, 100, kList, nullptr},
    {IDC_OPT_ALLOW_AMPLIFY, ControlClass::Button, 10, 44, 200, 10, kCheck, "&Allow volume above 100%"},
    {IDC_OPT_REMEMBER_STATE, ControlClass::Button, 10, 56, 200, 10, kCheck,
     "&Remember playback state on exit"},
    {1001, ControlClass::Static, 10, 70, 142, 10, kStyleNone, "Remember p&osition if longer than:"},
    {IDC_OPT_REMEMBER_POS, ControlClass::ComboBox, 154, 68, 80, 100, kList, nullptr},
    {IDC_OPT_BRING_TO_FRONT, ControlClass::Button, 10, 84, 250, 10, kCheck,
     "&Bring window to front when opening files"},
    {IDC_OPT_LOAD_FOLDER, ControlClass::Button, 10, 96, 250, 10, kCheck,
     "&Load all files in folder when opening single file"},
    {IDC_OPT_MINIMIZE_TO_TRAY, ControlClass::Button, 10, 108, 200, 10, kCheck, "&Minimize to system tray"},
    {IDC_OPT_SHOW_TITLE, ControlClass::Button, 10, 120, 200, 10, kCheck, "Show &track name in window title"},
    {IDC_OPT_AUTO_ADVANCE, ControlClass::Button, 10, 132, 200, 10, kCheck,
     "Auto-ad&vance to next playlist item"},
    {IDC_OPT_PLAYLIST_FOLLOW, ControlClass::Button, 10, 144, 200, 10, kCheck,
     "&Follow playback in playlist dialog"},
    {IDC_OPT_CHECK_UPDATES, ControlClass::Button, 10, 156, 200, 10, kCheck, "Check for &updates on startup"},
    {IDC_OPT_MULTIPLE_INSTANCES, ControlClass::Button, 10, 168, 200, 10, kCheck, "Allow &multiple instances"},
    {IDC_OPT_FILE_TYPES, ControlClass::Button, 10, 180, 200, 10, kCheck, "Register all supported &file types"},
    {903, ControlClass::Static, 10, 196, 100, 10, kStyleNone, "Re&wind on pause (ms):"},
    {IDC_OPT_REWIND_ON_PAUSE, ControlClass::Edit, 112, 194, 50, 12, kNumber, nullptr},
    {1002, ControlClass::Static, 10, 212, 60, 10, kStyleNone, "Volu&me step:"},
    {IDC_OPT_VOLUME_STEP, ControlClass::ComboBox, 72, 210, 50, 100, kList, nullptr},
    {1311, ControlClass::Static, 170, 212, 50, 10, kStyleNone, "Lan&guage:"},
    {IDC_OPT_LANGUAGE, ControlClass::ComboBox, 222, 210, 80, 60, kList, nullptr},

    {1010, ControlClass::Static, 10, 30, 320, 18, kStyleNone,
     "Record audio output to file. Press R to toggle recording."},
    {1011, ControlClass::Static, 10, 54, 100, 10, kStyleNone, "&Output folder:"},
    {IDC_OPT_RECORDING_PATH, ControlClass::Edit, 112, 52, 160, 12, kStyleNone, nullptr},
    {IDC_OPT_RECORDING_BROWSE, ControlClass::Button, 276, 51, 54, 14, kStyleNone, "&Browse..."},
    {1012, ControlClass::Static, 10, 70, 100, 10, kStyleNone, "Filename &template:"},
    {IDC_OPT_RECORDING_TEMPLATE, ControlClass::Edit, 112, 68, 160, 12, kStyleNone, nullptr},
    {1013, ControlClass::Static, 10, 84, 320, 18, kNote,
     "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)"},
    {1014, ControlClass::Static, 10, 106, 100, 10, kStyleNone, "&Format:"},
    {IDC_OPT_RECORDING_FORMAT, ControlClass::ComboBox, 112, 104, 100, 80, kList, nullptr},
    {1015, ControlClass::Static, 10, 122, 100, 10, kStyleNone, "&Bitrate:"},
    {IDC_OPT_RECORDING_BITRATE, ControlClass::ComboBox, 112, 120, 100, 80, kList, nullptr},
    {1016, ControlClass::Static, 10, 136, 320, 10, kNote, "(Bitrate only applies to MP3 and OGG formats)"},

    {1020, ControlClass::Static, 10, 30, 320, 10, kStyleNone, "Configure podcast episode download settings."},
    {1021, ControlClass::Static, 10, 46, 101, 10, kStyleNone, "&Downloads folder:"},
    {IDC_OPT_DOWNLOADS_PATH, ControlClass::Edit, 112, 44, 160, 12, kReadOnly, nullptr},
    {IDC_OPT_DOWNLOADS_BROWSE, ControlClass::Button, 276, 43, 54, 14, kStyleNone, "&Browse..."},
    {IDC_OPT_ORGANIZE_BY_FEED, ControlClass::Button, 10, 62, 250, 10, kCheck,
     "&Organize downloads into folders by feed title"},

    {1030, ControlClass::Static, 10, 30, 320, 10, kStyleNone, "Configure speech feedback for various events."},
    {IDC_OPT_SPEAK_TRACK_CHANGE, ControlClass::Button, 10, 44, 200, 10, kCheck, "&Announce track changes"},
    {IDC_OPT_SPEAK_VOLUME, ControlClass::Button, 10, 56, 200, 10, kCheck, "Speak &volume when adjusted"},
    {IDC_OPT_SPEAK_EFFECT, ControlClass::Button, 10, 68, 200, 10, kCheck, "Speak &effect value when adjusted"},
    {IDC_OPT_SPEAK_YT_HYBRID, ControlClass::Button, 10, 80, 200, 10, kCheck,
     "Announce YouTube effects activation"},

    {1040, ControlClass::Static, 10, 30, 320, 10, kStyleNone, "Seek amounts (use , and . to cycle):"},
    {510, ControlClass::Button, 10, 44, 140, 10, kCheck, "&1 second"},
    {511, ControlClass::Button, 10, 56, 140, 10, kCheck, "&5 seconds"},
    {512, ControlClass::Button, 10, 68, 140, 10, kCheck, "1&0 seconds"},
    {513, ControlClass::Button, 10, 80, 140, 10, kCheck, "&30 seconds"},
    {514, ControlClass::Button, 10, 92, 140, 10, kCheck, "1 &minute"},
    {515, ControlClass::Button, 10, 104, 140, 10, kCheck, "5 m&inutes"},
    {516, ControlClass::Button, 10, 116, 140, 10, kCheck, "10 min&utes"},
    {545, ControlClass::Button, 170, 44, 140, 10, kCheck, "3&0 minutes"},
    {546, ControlClass::Button, 170, 56, 140, 10, kCheck, "1 &hour"},
    {517, ControlClass::Button, 170, 68, 140, 10, kCheck, "1 &track"},
    {518, ControlClass::Button, 170, 80, 140, 10, kCheck, "5 t&racks"},
    {519, ControlClass::Button, 170, 92, 140, 10, kCheck, "10 trac&ks"},
    {IDC_OPT_CHAPTER_SEEK, ControlClass::Button, 170, 104, 150, 10, kCheck, "1 c&hapter (if available)"},

    {IDC_OPT_HOTKEYS_ENABLED, ControlClass::Button, 10, 30, 200, 10, kCheck, "&Enable global hotkeys"},
    {1046, ControlClass::Static, 10, 44, 200, 10, kStyleNone, "Hot&keys:"},
    {IDC_OPT_HOTKEYS_LIST, ControlClass::ListBox, 10, 56, 320, 150, kStyleNone, nullptr},
    {IDC_OPT_HOTKEY_ADD, ControlClass::Button, 10, 210, 60, 14, kStyleNone, "&Add..."},
    {IDC_OPT_HOTKEY_EDIT, ControlClass::Button, 74, 210, 60, 14, kStyleNone, "&Edit..."},
    {IDC_OPT_HOTKEY_REMOVE, ControlClass::Button, 138, 210, 60, 14, kStyleNone, "&Remove"},

    {1050, ControlClass::Static, 10, 30, 320, 10, kStyleNone, "Stream effects ([ ] to cycle, Up/Down to adjust):"},
    {550, ControlClass::Button, 10, 42, 150, 10, kCheck, "&Volume (0-400%)"},
    {551, ControlClass::Button, 170, 42, 150, 10, kCheck, "&Pitch (-12 to +12 semitones)"},
    {552, ControlClass::Button, 10, 54, 150, 10, kCheck, "&Tempo (-50% to +100%)"},
    {553, ControlClass::Button, 170, 54, 150, 10, kCheck, "Playback &Rate (0.5x - 2x)"},
    {1051, ControlClass::Static, 10, 70, 30, 10, kStyleNone, "Step:"},
    {IDC_OPT_RATE_STEP, ControlClass::ComboBox, 42, 68, 70, 60, kList, nullptr},
    {1052, ControlClass::Static, 10, 84, 320, 10, kStyleNone,
     "DSP effects (enable to add their parameters to cycle list):"},
    {1053, ControlClass::Static, 10, 98, 52, 10, kStyleNone, "Re&verb:"},
    {IDC_OPT_REVERB, ControlClass::ComboBox, 64, 96, 120, 80, kList, nullptr},
    {561, ControlClass::Button, 10, 112, 150, 10, kCheck, "&Echo"},
    {562, ControlClass::Button, 170, 112, 150, 10, kCheck, "E&Q (Bass/Mid/Treble)"},
    {563, ControlClass::Button, 10, 124, 150, 10, kCheck, "&Compressor"},
    {564, ControlClass::Button, 170, 124, 150, 10, kCheck, "&Stereo Width (0-200%)"},
    {565, ControlClass::Button, 10, 136, 150, 10, kCheck, "Ce&nter Cancel (-100 to +100%)"},
    {920, ControlClass::Button, 170, 136, 150, 10, kCheck, "Co&nvolution Reverb"},
    {566, ControlClass::Button, 10, 148, 150, 10, kCheck, "&3D Audio (HRTF/Binaural)"},
    {1054, ControlClass::Static, 10, 164, 52, 10, kStyleNone, "IR File:"},
    {IDC_OPT_IR_FILE, ControlClass::Edit, 64, 162, 208, 12, kReadOnly, nullptr},
    {IDC_OPT_IR_CHOOSE, ControlClass::Button, 276, 161, 26, 14, kStyleNone, "..."},

    {1060, ControlClass::Static, 10, 30, 320, 10, kStyleNone,
     "Audio buffer settings (changes apply on next file load):"},
    {1061, ControlClass::Static, 10, 44, 60, 10, kStyleNone, "&Buffer size:"},
    {IDC_OPT_BUFFER_SIZE, ControlClass::ComboBox, 72, 42, 60, 80, kList, nullptr},
    {1062, ControlClass::Static, 150, 44, 80, 10, kStyleNone, "&Update period:"},
    {IDC_OPT_UPDATE_PERIOD, ControlClass::ComboBox, 232, 42, 60, 80, kList, nullptr},
    {1063, ControlClass::Static, 10, 58, 320, 10, kNote,
     "Lower values reduce latency but may cause audio glitches."},
    {1064, ControlClass::Static, 10, 72, 320, 10, kStyleNone,
     "Tempo/pitch &algorithm (changes apply on next file load):"},
    {IDC_OPT_TEMPO_ALGORITHM, ControlClass::ComboBox, 10, 84, 250, 60, kList, nullptr},
    {1065, ControlClass::Static, 10, 102, 320, 10, kStyleNone,
     "EQ frequencies (Hz) - changes apply on next EQ enable:"},
    {1066, ControlClass::Static, 10, 116, 70, 10, kStyleNone, "Bass (20-500):"},
    {IDC_OPT_EQ_BASS, ControlClass::Edit, 82, 114, 50, 12, kStyleNone, nullptr},
    {1067, ControlClass::Static, 10, 130, 70, 10, kStyleNone, "Mid (200-5k):"},
    {IDC_OPT_EQ_MID, ControlClass::Edit, 82, 128, 50, 12, kStyleNone, nullptr},
    {1068, ControlClass::Static, 10, 144, 70, 10, kStyleNone, "Treble (2k-20k):"},
    {IDC_OPT_EQ_TREBLE, ControlClass::Edit, 82, 142, 50, 12, kStyleNone, nullptr},
    {IDC_OPT_LEGACY_VOLUME, ControlClass::Button, 10, 160, 300, 10, kCheck,
     "&Legacy volume (faster, but affects recordings)"},
    {IDC_OPT_BATCH_DELAY, ControlClass::Button, 10, 172, 300, 10, kCheck,
     "Disable &batch delay (only catches one file at a time)"},
    {IDC_OPT_RESET_ORDER, ControlClass::Button, 10, 188, 212, 14, kStyleNone,
     "Reset station/podcast &order to alphabetical"},

    {1071, ControlClass::Static, 10, 30, 320, 10, kStyleNone, "YouTube Data &API key (optional, enables search):"},
    {IDC_OPT_API_KEY, ControlClass::Edit, 10, 42, 320, 12, kPassword, nullptr},
    {1072, ControlClass::Static, 10, 58, 320, 10, kNote, "Get an API key from: console.cloud.google.com"},
    {1073, ControlClass::Static, 10, 70, 320, 10, kStyleNone,
     "Without API key, yt-dlp will be used for search (slower)."},
    {IDC_OPT_CLEAR_CACHE_ON_EXIT, ControlClass::Button, 10, 86, 250, 10, kCheck,
     "Clear cache when Tallowbrook closes"},
    {IDC_OPT_CLEAR_CACHE_NOW, ControlClass::Button, 10, 100, 114, 14, kStyleNone, "Clear cache now..."},
    {766, ControlClass::Static, 10, 120, 170, 10, kStyleNone, "Limit cache size (MB, 0 = unlimited):"},
    {IDC_OPT_CACHE_LIMIT, ControlClass::Edit, 182, 118, 50, 12, kNumber, nullptr},

    {1080, ControlClass::Static, 10, 30, 320, 10, kStyleNone,
     "SoundTouch settings (changes apply on next file load):"},
    {IDC_OPT_ANTI_ALIAS, ControlClass::Button, 10, 44, 250, 10, kCheck, "&Anti-alias filter"},
    {IDC_OPT_QUICK_ALGORITHM, ControlClass::Button, 10, 56, 250, 10, kCheck,
     "&Quick algorithm (lower quality, less CPU)"},
    {IDC_OPT_PREVENT_CLICK, ControlClass::Button, 10, 68, 250, 10, kCheck, "&Prevent click (reduces artifacts)"},
    {1081, ControlClass::Static, 10, 84, 118, 10, kStyleNone, "AA filter &length:"},
    {IDC_OPT_AA_LENGTH, ControlClass::ComboBox, 130, 82, 50, 80, kList, nullptr},
    {1082, ControlClass::Static, 10, 100, 118, 10, kStyleNone, "&Interpolation:"},
    {IDC_OPT_INTERPOLATION, ControlClass::ComboBox, 130, 98, 70, 60, kList, nullptr},
    {1083, ControlClass::Static, 10, 116, 118, 10, kStyleNone, "&Sequence (ms):"},
    {IDC_OPT_SEQUENCE, ControlClass::Edit, 130, 114, 40, 12, kNumber, nullptr},
    {1084, ControlClass::Static, 10, 132, 118, 10, kStyleNone, "See&k window:"},
    {IDC_OPT_SEEK_WINDOW, ControlClass::Edit, 130, 130, 40, 12, kNumber, nullptr},
    {1085, ControlClass::Static, 10, 148, 118, 10, kStyleNone, "&Overlap:"},
    {IDC_OPT_OVERLAP, ControlClass::Edit, 130, 146, 40, 12, kNumber, nullptr},
    {1086, ControlClass::Static, 10, 162, 320, 10, kNote, "(0 = automatic for Sequence/Seek window)"},

    {1090, ControlClass::Static, 10, 30, 320, 10, kStyleNone, "Google Speedy algorithm settings:"},
    {1091, ControlClass::Static, 10, 42, 320, 10, kStyleNone, "Speedy uses nonlinear speedup optimized for speech."},
    {1092, ControlClass::Static, 10, 54, 320, 10, kStyleNone,
     "It compresses vowels more than consonants for clarity."},
    {IDC_OPT_NONLINEAR, ControlClass::Button, 10, 70, 300, 10, kCheck,
     "&Enable nonlinear speedup (recommended for speech)"},

    {1100, ControlClass::Static, 10, 30, 320, 10, kStyleNone,
     "Spectral Stretch settings (changes apply on next file load):"},
    {1101, ControlClass::Static, 10, 46, 80, 10, kStyleNone, "&Quality preset:"},
    {IDC_OPT_SPECTRAL_PRESET, ControlClass::ComboBox, 92, 44, 120, 60, kList, nullptr},
    {1102, ControlClass::Static, 10, 62, 120, 10, kStyleNone, "&Tonality limit (Hz, 0 = auto):"},
    {IDC_OPT_TONALITY, ControlClass::Edit, 132, 60, 50, 12, kNumber, nullptr},
    {1103, ControlClass::Static, 10, 78, 320, 18, kNote,
     "Higher tonality limits preserve more harmonics during pitch shift."},
    {1104, ControlClass::Static, 10, 98, 320, 18, kStyleNone,
     "Use 0 for automatic, or 4000-8000 for speech, 8000-16000 for music."},

    {1110, ControlClass::Static, 10, 30, 320, 10, kStyleNone, "MIDI playback settings (FluidSynth):"},
    {1111, ControlClass::Static, 10, 46, 90, 10, kStyleNone, "&SoundFont (.sf2/.sf3):"},
    {IDC_OPT_SOUNDFONT, ControlClass::Edit, 102, 44, 170, 12, kStyleNone, nullptr},
    {IDC_OPT_SOUNDFONT_BROWSE, ControlClass::Button, 276, 43, 54, 14, kStyleNone, "&Browse..."},
    {1112, ControlClass::Static, 10, 62, 132, 10, kStyleNone, "Ma&x voices (polyphony):"},
    {IDC_OPT_MAX_VOICES, ControlClass::Edit, 144, 60, 40, 12, kNumber, nullptr},
    {1113, ControlClass::Static, 188, 62, 100, 10, kNote, "(1-1000, default 128)"},
    {IDC_OPT_SINC, ControlClass::Button, 10, 78, 300, 10, kCheck,
     "Use s&inc interpolation (higher quality, more CPU)"},

    {IDOK, ControlClass::Button, 228, 240, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 282, 240, 50, 14, kStyleNone, "Cancel"},
};

// A 340 by 260 fixed dialog. OK (x 228-278) and Cancel (x 282-332) sit at y 240-254, below the
// lowest tab row (Global Hotkeys' buttons end at y 224), and kDefaultButton makes OK the default.
inline constexpr DialogTemplate kOptionsDialog = {IDD_OPTIONS, "Options", 340, 260, kDialogFixed,
                                                  kOptionsControls};
