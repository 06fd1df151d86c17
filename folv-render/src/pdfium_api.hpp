// The PDFium C entry points this component calls, declared here and bound by name
// from the library loaded at run time.
#pragma once

#include <cstddef>

namespace folv::render {

namespace pdfium {

// Opaque handles.
using Document = struct DocumentHandle*;
using Page = struct PageHandle*;
using Bitmap = struct BitmapHandle*;
using FormHandle = struct FormHandleHandle*;

// The form-fill information of interface version 1. Every callback stays null:
// PDFium checks each before calling it, and no script or user input runs here.
// The callbacks are kept as untyped slots; more slots than version 1 has are
// reserved so that PDFium never reads past the end.
struct FormFillInfo {
  int version = 1;
  void* callbacks[64] = {};
};

inline constexpr int kBitmapBgra = 4;
inline constexpr int kRenderAnnotations = 0x01;
inline constexpr int kRenderReverseByteOrder = 0x10;
inline constexpr int kFormTypeNone = 0;

// FPDF_GetLastError codes.
inline constexpr unsigned long kErrorFile = 2;
inline constexpr unsigned long kErrorFormat = 3;
inline constexpr unsigned long kErrorPassword = 4;
inline constexpr unsigned long kErrorSecurity = 5;
inline constexpr unsigned long kErrorPage = 6;

}  // namespace pdfium

// X(name, return type, parameter list) for every entry point bound.
#define FOLV_PDFIUM_ENTRY_POINTS(X)                                                                                    \
  X(FPDF_InitLibrary, void, ())                                                                                        \
  X(FPDF_LoadMemDocument64, pdfium::Document, (const void* data, std::size_t size, const char* password))              \
  X(FPDF_CloseDocument, void, (pdfium::Document document))                                                             \
  X(FPDF_GetLastError, unsigned long, ())                                                                              \
  X(FPDF_GetPageCount, int, (pdfium::Document document))                                                               \
  X(FPDF_LoadPage, pdfium::Page, (pdfium::Document document, int index))                                               \
  X(FPDF_ClosePage, void, (pdfium::Page page))                                                                         \
  X(FPDF_GetPageWidthF, float, (pdfium::Page page))                                                                    \
  X(FPDF_GetPageHeightF, float, (pdfium::Page page))                                                                   \
  X(FPDF_GetFormType, int, (pdfium::Document document))                                                                \
  X(FPDFDOC_InitFormFillEnvironment, pdfium::FormHandle, (pdfium::Document document, pdfium::FormFillInfo * info))     \
  X(FPDFDOC_ExitFormFillEnvironment, void, (pdfium::FormHandle form))                                                  \
  X(FPDFBitmap_CreateEx, pdfium::Bitmap, (int width, int height, int format, void* buffer, int stride))                \
  X(FPDFBitmap_FillRect, void, (pdfium::Bitmap bitmap, int left, int top, int width, int height, unsigned long color)) \
  X(FPDFBitmap_GetWidth, int, (pdfium::Bitmap bitmap))                                                                 \
  X(FPDFBitmap_GetHeight, int, (pdfium::Bitmap bitmap))                                                                \
  X(FPDFBitmap_GetFormat, int, (pdfium::Bitmap bitmap))                                                                \
  X(FPDFBitmap_GetStride, int, (pdfium::Bitmap bitmap))                                                                \
  X(FPDFBitmap_GetBuffer, void*, (pdfium::Bitmap bitmap))                                                              \
  X(FPDFBitmap_Destroy, void, (pdfium::Bitmap bitmap))                                                                 \
  X(FPDF_RenderPageBitmap, void,                                                                                       \
    (pdfium::Bitmap bitmap, pdfium::Page page, int x, int y, int width, int height, int rotation, int flags))          \
  X(FPDF_FFLDraw, void,                                                                                                \
    (pdfium::FormHandle form, pdfium::Bitmap bitmap, pdfium::Page page, int x, int y, int width, int height,           \
     int rotation, int flags))

// The bound entry points, called as api.FPDF_LoadPage(document, 0).
struct PdfiumApi {
#define FOLV_PDFIUM_MEMBER(name, result, params) result(*name) params = nullptr;
  FOLV_PDFIUM_ENTRY_POINTS(FOLV_PDFIUM_MEMBER)
#undef FOLV_PDFIUM_MEMBER
};

}  // namespace folv::render
