// SPDX-License-Identifier: MIT
// The printer's PNG through the Windows Imaging Component.
#include <wincodec.h>
#include <windows.h>

#include <string>

#include "pc/printer.h"
#include "seam/program.h"

namespace pc::printer {
namespace {

// Releases a COM interface when it goes.
template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

}  // namespace

// Encodes into a memory stream and copies the result out. Each required step runs only while hr is
// a success, so the first failure is the one reported at the end.
std::vector<std::uint8_t> png(const Page& page, std::string& why) {
  // This thread's COM, for as long as the encoding takes.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::vector<std::uint8_t> out;
  HRESULT hr;
  {
    // The inner block makes these interfaces release before CoUninitialize, after which they could
    // no longer be used.
    Com<IWICImagingFactory> factory;
    Com<IStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    Com<IWICPalette> palette;
    Com<IWICMetadataQueryWriter> metadata;
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    WICColor colours[256];
    // A WICColor is ARGB with alpha on top: red 255, green 0, blue 128 becomes 0xFFFF0080, fully
    // opaque.
    for (int i = 0; i < 256; ++i)
      colours[i] = 0xFF000000u | UINT(page.palette[i][0]) << 16 |
                   UINT(page.palette[i][1]) << 8 | page.palette[i][2];
    hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                          CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory.p));
    // TRUE ties the memory to the stream, which frees it on its final release, so the bytes must
    // be copied out inside this block.
    if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream.p);
    if (SUCCEEDED(hr))
      hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.p);
    if (SUCCEEDED(hr))
      hr = encoder->Initialize(stream.p, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame.p, &options.p);
    if (SUCCEEDED(hr)) hr = frame->Initialize(options.p);
    if (SUCCEEDED(hr)) hr = frame->SetSize(kPageWidth, kPageHeight);
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    // SetPixelFormat can succeed yet put a different format in its argument. The indices would not
    // fit that format, so a substitute counts as a failure.
    if (SUCCEEDED(hr) && format != GUID_WICPixelFormat8bppIndexed)
      hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(hr)) hr = factory->CreatePalette(&palette.p);
    if (SUCCEEDED(hr)) hr = palette->InitializeCustom(colours, 256);
    if (SUCCEEDED(hr)) hr = frame->SetPalette(palette.p);
    // The Software text where the encoder takes one: it is no part of the
    // picture, so an encoder without it still prints.
    if (SUCCEEDED(hr) &&
        SUCCEEDED(frame->GetMetadataQueryWriter(&metadata.p))) {
      std::string software =
          std::string(program::kName) + " " + program::kVersion;
      PROPVARIANT value;
      PropVariantInit(&value);
      value.vt = VT_LPSTR;
      // The value borrows the string's storage, so it is not cleared: PropVariantClear would free
      // memory the string owns.
      value.pszVal = software.data();
      metadata->SetMetadataByName(L"/tEXt/{str=Software}", &value);
    }
    // At one byte per pixel the stride is the page width, 1600.
    if (SUCCEEDED(hr))
      hr = frame->WritePixels(kPageHeight, kPageWidth, UINT(page.index.size()),
                              const_cast<BYTE*>(page.index.data()));
    // The frame has to be committed before the encoder, and the stream holds a complete file only
    // after both.
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    STATSTG stat{};
    // The size comes from the stream, as the memory block behind it can be larger than the data.
    if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream.p, &memory);
    if (SUCCEEDED(hr)) {
      const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(memory));
      out.assign(bytes, bytes + stat.cbSize.QuadPart);
      GlobalUnlock(memory);
    }
  }
  // S_FALSE, for a thread already initialised, is a success too and needs its matching call; a
  // refused initialisation must not be undone.
  if (SUCCEEDED(init)) CoUninitialize();
  if (FAILED(hr)) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, DWORD(hr), 0, text, sizeof text, nullptr);
    why = *text ? text : "the image encoder failed";
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
      why.pop_back();
    out.clear();
  }
  return out;
}

}  // namespace pc::printer
