// The control identifiers of the main window (template 102). A control's tool tip is the string
// of the string table with its identifier; every control carries its identifier in the dynamic
// property "controlId".
#pragma once

namespace tessaly::ids {

inline constexpr int kStart = 1000;
inline constexpr int kStop = 1002;
inline constexpr int kVideoEncoder = 1005;
inline constexpr int kVideoProperties = 1006;
inline constexpr int kAudioEncoder = 1007;
inline constexpr int kAudioProperties = 1008;
inline constexpr int kFileProgress = 1009;
inline constexpr int kFileElapsed = 1010;
inline constexpr int kOverallElapsed = 1011;
inline constexpr int kFileRemaining = 1012;
inline constexpr int kOverallRemaining = 1013;
inline constexpr int kFileProgressText = 1014;
inline constexpr int kOverallProgressText = 1015;
inline constexpr int kPreviewPicture = 1016;
inline constexpr int kResolution = 1017;
inline constexpr int kStatusText = 1018;
inline constexpr int kOutputFolder = 1019;
inline constexpr int kSelectFolder = 1020;
inline constexpr int kPreview = 1024;
inline constexpr int kList = 1025;
inline constexpr int kAdd = 1026;
inline constexpr int kRemove = 1027;
inline constexpr int kMoveUp = 1037;
inline constexpr int kMoveDown = 1038;
inline constexpr int kPlay = 1047;
inline constexpr int kPreferences = 1049;
inline constexpr int kOpenFolder = 1050;
inline constexpr int kOutputFolderLabel = 1051;
inline constexpr int kOutputFormat = 1052;
inline constexpr int kOverwrite = 1053;
inline constexpr int kVideoEncoderLabel = 1056;
inline constexpr int kAudioEncoderLabel = 1057;
inline constexpr int kOverallProgress = 1082;
inline constexpr int kHelp = 1087;
inline constexpr int kAutoShutdown = 1094;
inline constexpr int kMoveToTop = 1122;
inline constexpr int kMoveToBottom = 1123;
inline constexpr int kSelectCompleted = 1125;

// Context menu 143 and the list commands.
inline constexpr int kPlayInput = 1021;
inline constexpr int kFileOptions = 1031;
inline constexpr int kSelectAll = 1039;
inline constexpr int kSelectNone = 1040;
inline constexpr int kPlayOutput = 1043;
inline constexpr int kRemoveAll = 1120;
inline constexpr int kRemoveCompleted = 1124;

}  // namespace tessaly::ids
