// Well-known identifiers of the media framework: major types, subtypes, format types, filter
// categories and the class ids the program names. Values are those the program's stored records,
// logs and component tables use; identifiers for containers the framework had no name for
// (Matroska, MP4, FLV, Ogg, ...) are our own.
#pragma once

#include "platform/Guid.h"

namespace tessaly {

// clang-format off
// Major types.
inline constexpr Guid MEDIATYPE_Video       = "{73646976-0000-0010-8000-00AA00389B71}"_guid;
// Ends in the same 0000-0010-8000-00AA00389B71 as the subtypes built with Guid::fromFourCc. The
// value alone therefore does not tell a major type from a subtype; only the field that holds it
// does.
inline constexpr Guid MEDIATYPE_Audio       = "{73647561-0000-0010-8000-00AA00389B71}"_guid;
inline constexpr Guid MEDIATYPE_Text        = "{73747874-0000-0010-8000-00AA00389B71}"_guid;
// In DirectShow this is a single stream carrying audio and video together, as DV does, so a test
// for MEDIATYPE_Video or MEDIATYPE_Audio does not find it.
inline constexpr Guid MEDIATYPE_Interleaved = "{73766169-0000-0010-8000-00AA00389B71}"_guid;
// Lacks the tail shared by the video, audio and text types, so it cannot be built from a
// four-character code and has to be written out in full.
inline constexpr Guid MEDIATYPE_Stream      = "{E436EB83-524F-11CE-9F53-0020AF0BA770}"_guid;
inline constexpr Guid MEDIATYPE_Subtitle    = "{E487EB08-6B26-4BE9-9DD3-993434D313FD}"_guid;
inline constexpr Guid MEDIATYPE_File        = "{656C6966-0000-0010-8000-00AA00389B71}"_guid;

// Uncompressed video.
inline constexpr Guid MEDIASUBTYPE_RGB24    = "{E436EB7D-524F-11CE-9F53-0020AF0BA770}"_guid;
inline constexpr Guid MEDIASUBTYPE_RGB32    = "{E436EB7E-524F-11CE-9F53-0020AF0BA770}"_guid;
inline constexpr Guid MEDIASUBTYPE_RGB565   = "{E436EB7B-524F-11CE-9F53-0020AF0BA770}"_guid;
// Both 16-bit layouts take two bytes per pixel, so size does not tell them apart. White is 0xFFFF
// in RGB565 but 0x7FFF here, where the top bit is unused.
inline constexpr Guid MEDIASUBTYPE_RGB555   = "{E436EB7C-524F-11CE-9F53-0020AF0BA770}"_guid;
// Kept apart from RGB32, which has the same pixel size but whose fourth byte carries no alpha.
inline constexpr Guid MEDIASUBTYPE_ARGB32   = "{773C9AC0-3274-11D0-B724-00AA006C1A01}"_guid;
// The first character goes into the lowest byte, so YV12 becomes 0x32315659 and the identifier
// {32315659-0000-0010-8000-00AA00389B71}.
inline constexpr Guid MEDIASUBTYPE_YV12     = Guid::fromFourCc(makeFourCc("YV12"));
// Same planes and size as YV12 but with U stored before V. A 640x480 picture takes 460800 bytes in
// both, so a mix-up shows only as wrong colours.
inline constexpr Guid MEDIASUBTYPE_I420     = Guid::fromFourCc(makeFourCc("I420"));
inline constexpr Guid MEDIASUBTYPE_YUY2     = Guid::fromFourCc(makeFourCc("YUY2"));
// Also 460800 bytes at 640x480, but U and V alternate in one plane, so code for the three-plane
// formats cannot read it. YUY2 is packed and needs 614400.
inline constexpr Guid MEDIASUBTYPE_NV12     = Guid::fromFourCc(makeFourCc("NV12"));

// Compressed video named by four-character code.
inline constexpr Guid MEDIASUBTYPE_XVID     = Guid::fromFourCc(makeFourCc("XVID"));
// Comparison is exact, so the related MPEG-4 codes XVID, DIVX, DX50, MP4V and FMP4 do not match
// one another. Code that accepts the family has to name each one.
inline constexpr Guid MEDIASUBTYPE_DIVX     = Guid::fromFourCc(makeFourCc("DIVX"));
inline constexpr Guid MEDIASUBTYPE_DX50     = Guid::fromFourCc(makeFourCc("DX50"));
inline constexpr Guid MEDIASUBTYPE_MP4V     = Guid::fromFourCc(makeFourCc("MP4V"));
inline constexpr Guid MEDIASUBTYPE_FMP4     = Guid::fromFourCc(makeFourCc("FMP4"));
inline constexpr Guid MEDIASUBTYPE_H264     = Guid::fromFourCc(makeFourCc("H264"));
// By platform convention AVC1 carries length-prefixed NAL units and H264 carries start codes, so
// data cannot be passed from one to the other just by changing the subtype.
inline constexpr Guid MEDIASUBTYPE_AVC1     = Guid::fromFourCc(makeFourCc("AVC1"));
inline constexpr Guid MEDIASUBTYPE_MJPG     = Guid::fromFourCc(makeFourCc("MJPG"));
// The lower case matters: d is 0x64 and D is 0x44, so DVSD would give a different identifier.
inline constexpr Guid MEDIASUBTYPE_dvsd     = Guid::fromFourCc(makeFourCc("dvsd"));
inline constexpr Guid MEDIASUBTYPE_WMV1     = Guid::fromFourCc(makeFourCc("WMV1"));
inline constexpr Guid MEDIASUBTYPE_WMV2     = Guid::fromFourCc(makeFourCc("WMV2"));
inline constexpr Guid MEDIASUBTYPE_WMV3     = Guid::fromFourCc(makeFourCc("WMV3"));
inline constexpr Guid MEDIASUBTYPE_MP43     = Guid::fromFourCc(makeFourCc("MP43"));
inline constexpr Guid MEDIASUBTYPE_VP80     = Guid::fromFourCc(makeFourCc("VP80"));
// A code holds exactly four characters, which is why the constant's name is longer than its code.
inline constexpr Guid MEDIASUBTYPE_THEORA   = Guid::fromFourCc(makeFourCc("THEO"));
inline constexpr Guid MEDIASUBTYPE_HFYU     = Guid::fromFourCc(makeFourCc("HFYU"));
inline constexpr Guid MEDIASUBTYPE_FFV1     = Guid::fromFourCc(makeFourCc("FFV1"));
inline constexpr Guid MEDIASUBTYPE_FLV1     = Guid::fromFourCc(makeFourCc("FLV1"));

// MPEG video and audio.
inline constexpr Guid MEDIASUBTYPE_MPEG1Packet  = "{E436EB80-524F-11CE-9F53-0020AF0BA770}"_guid;
// In DirectShow a Packet sample still has its MPEG packet header, while a Payload sample starts
// after it.
inline constexpr Guid MEDIASUBTYPE_MPEG1Payload = "{E436EB81-524F-11CE-9F53-0020AF0BA770}"_guid;
inline constexpr Guid MEDIASUBTYPE_MPEG1System  = "{E436EB84-524F-11CE-9F53-0020AF0BA770}"_guid;
inline constexpr Guid MEDIASUBTYPE_MPEG1Video   = "{E436EB86-524F-11CE-9F53-0020AF0BA770}"_guid;
// Not equal to MEDIASUBTYPE_MPEG2_AUDIO or to the tag-based MEDIASUBTYPE_MPEG_AUDIO, so a check
// for MPEG audio has to consider all three.
inline constexpr Guid MEDIASUBTYPE_MPEG1Audio   = "{E436EB87-524F-11CE-9F53-0020AF0BA770}"_guid;
inline constexpr Guid MEDIASUBTYPE_MPEG2_VIDEO  = "{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}"_guid;
inline constexpr Guid MEDIASUBTYPE_MPEG2_AUDIO  = "{E06D802B-DB46-11CF-B4D1-00805F6CBBEA}"_guid;
// AC-3 and DTS each have a second identifier below, built from a wave format tag. A check against
// only one form misses streams labelled with the other.
inline constexpr Guid MEDIASUBTYPE_DOLBY_AC3    = "{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}"_guid;
inline constexpr Guid MEDIASUBTYPE_DTS          = "{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}"_guid;
// Not interchangeable with MEDIASUBTYPE_PCM: DVD LPCM stores samples high byte first, PCM low byte
// first.
inline constexpr Guid MEDIASUBTYPE_LPCM         = "{E06D8032-DB46-11CF-B4D1-00805F6CBBEA}"_guid;

// Audio named by wave format tag ({tag-0000-0010-8000-00AA00389B71}).
inline constexpr Guid MEDIASUBTYPE_PCM        = Guid::fromFourCc(0x0001);
inline constexpr Guid MEDIASUBTYPE_IEEE_FLOAT = Guid::fromFourCc(0x0003);
inline constexpr Guid MEDIASUBTYPE_MPEG_AUDIO = Guid::fromFourCc(0x0050);  // MPEG-1 layer 1/2
// The tag fills the whole first field, so 0x0055 gives {00000055-0000-0010-8000-00AA00389B71}.
inline constexpr Guid MEDIASUBTYPE_MP3        = Guid::fromFourCc(0x0055);
inline constexpr Guid MEDIASUBTYPE_WMA1       = Guid::fromFourCc(0x0160);
inline constexpr Guid MEDIASUBTYPE_WMA2       = Guid::fromFourCc(0x0161);
inline constexpr Guid MEDIASUBTYPE_WAVE_AC3   = Guid::fromFourCc(0x2000);
inline constexpr Guid MEDIASUBTYPE_WAVE_DTS   = Guid::fromFourCc(0x2001);
// AAC appears under four tags and also as MP4A. They are unequal values, so code that handles AAC
// in general must test for each.
inline constexpr Guid MEDIASUBTYPE_AAC_FF     = Guid::fromFourCc(0x00FF);
inline constexpr Guid MEDIASUBTYPE_AAC_1FF    = Guid::fromFourCc(0x01FF);
inline constexpr Guid MEDIASUBTYPE_AAC_278    = Guid::fromFourCc(0x0278);
inline constexpr Guid MEDIASUBTYPE_AAC_A106   = Guid::fromFourCc(0xA106);
inline constexpr Guid MEDIASUBTYPE_MP4A       = Guid::fromFourCc(makeFourCc("MP4A"));
inline constexpr Guid MEDIASUBTYPE_VORBIS     = Guid::fromFourCc(makeFourCc("VRBS"));
inline constexpr Guid MEDIASUBTYPE_OPUS       = Guid::fromFourCc(makeFourCc("OPUS"));
// A plain number passed straight in, giving {0000F1AC-0000-0010-8000-00AA00389B71};
// makeFourCc("FLAC") would give a different identifier.
inline constexpr Guid MEDIASUBTYPE_FLAC       = Guid::fromFourCc(0xF1AC);

// Subtitles and text.
inline constexpr Guid MEDIASUBTYPE_UTF8       = "{87C0B230-03A8-4DF0-8010-B27A5848200D}"_guid;
inline constexpr Guid MEDIASUBTYPE_SSA        = "{3020560F-255A-4DDC-806E-6C5CC6DCD70A}"_guid;
inline constexpr Guid MEDIASUBTYPE_ASS        = "{326444F7-686F-47FF-A4B2-C8C96307B4C2}"_guid;
inline constexpr Guid MEDIASUBTYPE_VOBSUB     = "{F7239E31-9599-4E43-8DD5-FBAF75CF37F1}"_guid;

// Containers (subtypes of MEDIATYPE_Stream).
inline constexpr Guid MEDIASUBTYPE_Avi           = "{E436EB88-524F-11CE-9F53-0020AF0BA770}"_guid;
inline constexpr Guid MEDIASUBTYPE_Asf           = "{3DB80F90-9412-11D1-ADED-0000F8754B99}"_guid;
inline constexpr Guid MEDIASUBTYPE_MPEG2_PROGRAM = "{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}"_guid;
inline constexpr Guid MEDIASUBTYPE_MPEG2_TRANSPORT = "{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}"_guid;
inline constexpr Guid MEDIASUBTYPE_Matroska      = "{1AC0BEBD-4D2B-45AD-BCEB-F2C41C5E3788}"_guid;
// This and the next five differ only in the final byte, 01 to 06. A new container needs an unused
// value, and existing ones must keep theirs or stored records stop matching.
inline constexpr Guid MEDIASUBTYPE_Mp4Container  = "{3A1E0C7B-5D2A-4C8E-9B61-7F2D4E8A1C01}"_guid;
inline constexpr Guid MEDIASUBTYPE_FlvContainer  = "{3A1E0C7B-5D2A-4C8E-9B61-7F2D4E8A1C02}"_guid;
inline constexpr Guid MEDIASUBTYPE_OggContainer  = "{3A1E0C7B-5D2A-4C8E-9B61-7F2D4E8A1C03}"_guid;
inline constexpr Guid MEDIASUBTYPE_DvContainer   = "{3A1E0C7B-5D2A-4C8E-9B61-7F2D4E8A1C04}"_guid;
inline constexpr Guid MEDIASUBTYPE_RawElementary = "{3A1E0C7B-5D2A-4C8E-9B61-7F2D4E8A1C05}"_guid;
inline constexpr Guid MEDIASUBTYPE_GenericContainer = "{3A1E0C7B-5D2A-4C8E-9B61-7F2D4E8A1C06}"_guid;

// Format types.
inline constexpr Guid FORMAT_None         = "{0F6417D6-C318-11D0-A43F-00A0C9223196}"_guid;
// The format type says which structure the format block holds, so it must be checked before the
// block is cast.
inline constexpr Guid FORMAT_VideoInfo    = "{05589F80-C356-11CE-BF01-00AA0055595A}"_guid;
inline constexpr Guid FORMAT_WaveFormatEx = "{05589F81-C356-11CE-BF01-00AA0055595A}"_guid;
inline constexpr Guid FORMAT_MPEGVideo    = "{05589F82-C356-11CE-BF01-00AA0055595A}"_guid;
inline constexpr Guid FORMAT_MPEGStreams  = "{05589F83-C356-11CE-BF01-00AA0055595A}"_guid;
inline constexpr Guid FORMAT_DvInfo       = "{05589F84-C356-11CE-BF01-00AA0055595A}"_guid;
// The bitmap header sits at byte 72 of this structure but at byte 48 of the FORMAT_VideoInfo one.
// Reading one as the other gives wrong dimensions.
inline constexpr Guid FORMAT_VideoInfo2   = "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"_guid;
// The DirectShow structure begins with the FORMAT_VideoInfo2 header, whereas the FORMAT_MPEGVideo
// one begins with the FORMAT_VideoInfo header.
inline constexpr Guid FORMAT_MPEG2Video   = "{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}"_guid;
inline constexpr Guid FORMAT_SubtitleInfo = "{A33D2F7D-96BC-4337-B23B-A8B9FBC295E9}"_guid;

// Time formats for seeking.
inline constexpr Guid TIME_FORMAT_NONE       = Guid{};
// Counts units of 100 nanoseconds, so one second is 10000000 and 90 seconds is 900000000.
inline constexpr Guid TIME_FORMAT_MEDIA_TIME = "{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"_guid;
// Frame, byte and sample positions are plain counts, so turning them into time needs the stream's
// rate.
inline constexpr Guid TIME_FORMAT_FRAME      = "{7B785570-8C82-11CF-BC0C-00AA00AC74F6}"_guid;
inline constexpr Guid TIME_FORMAT_BYTE       = "{7B785571-8C82-11CF-BC0C-00AA00AC74F6}"_guid;
inline constexpr Guid TIME_FORMAT_SAMPLE     = "{7B785572-8C82-11CF-BC0C-00AA00AC74F6}"_guid;

// Filter categories of the registry.
inline constexpr Guid CLSID_LegacyAmFilterCategory = "{083863F1-70DE-11D0-BD40-00A0C911CE86}"_guid;
inline constexpr Guid CLSID_VideoCompressorCategory = "{33D9A760-90C8-11D0-BD43-00A0C911CE86}"_guid;
// Differs from the video compressor category in one digit, 761 against 760, so a slip here lists
// the wrong kind of encoder.
inline constexpr Guid CLSID_AudioCompressorCategory = "{33D9A761-90C8-11D0-BD43-00A0C911CE86}"_guid;
// In DirectShow this category lists the other categories rather than filters.
inline constexpr Guid CLSID_ActiveMovieCategories  = "{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}"_guid;
inline constexpr Guid CLSID_AudioRendererCategory  = "{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}"_guid;

// Class ids of components the program names.
inline constexpr Guid CLSID_AviSplitter      = "{1B544C20-FD0B-11CE-8C63-00AA0044B51E}"_guid;
// Names the component that reads AVI, whereas MEDIASUBTYPE_Avi names the data; the two are never
// equal.
inline constexpr Guid CLSID_AviMux           = "{E2510970-F137-11CE-8B67-00AA00A3F1A6}"_guid;
inline constexpr Guid CLSID_FileWriter       = "{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}"_guid;
inline constexpr Guid CLSID_AsyncReader      = "{E436EBB5-524F-11CE-9F53-0020AF0BA770}"_guid;
inline constexpr Guid CLSID_WMAsfWriter      = "{7C23220E-55BB-11D3-8B16-00C04FB6BD3D}"_guid;
inline constexpr Guid CLSID_MatroskaMuxer    = "{1E1299A2-9D42-4F12-8791-D79E376F4143}"_guid;
inline constexpr Guid CLSID_MatroskaSplitter = "{55DA30FC-F16B-49FC-BAA5-AE59FC65F82D}"_guid;
inline constexpr Guid CLSID_FfdshowVideo     = "{04FE9017-F873-410E-871E-AB91661A4EF7}"_guid;
inline constexpr Guid CLSID_FfdshowAudio     = "{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}"_guid;
inline constexpr Guid CLSID_LameEncoder      = "{B8D27088-FF5F-4B7C-98DC-0E91A1696286}"_guid;
inline constexpr Guid CLSID_SplitterPackOgg  = "{47E792CF-0BBE-4F7A-859C-194B0768650A}"_guid;
// Unlike the container subtypes above, the splitter pack ids follow no sequence, so none can be
// worked out from another.
inline constexpr Guid CLSID_SplitterPackAsf  = "{61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}"_guid;
inline constexpr Guid CLSID_SplitterPackRaw  = "{DC257063-045F-4BE2-BD5B-E12279C464F0}"_guid;
inline constexpr Guid CLSID_SplitterPackGeneric = "{773EAEDE-D5EE-4FCE-9C8F-C4F53D0A2F73}"_guid;
inline constexpr Guid CLSID_VideoProcessor   = "{BCB356FD-D403-4C0D-8F3E-9211E192D929}"_guid;
inline constexpr Guid CLSID_VideoAnalyzer    = "{4F2371E4-21F4-4E5A-89B9-8368174F3C1E}"_guid;
inline constexpr Guid CLSID_PostProcessor    = "{2379FE87-73E3-4DCD-BE3B-3C57B1841791}"_guid;
// clang-format on

}  // namespace tessaly
