// Faces that stand in for a face the system lacks.
//
// The window's label asks for "Segoe UI", which few systems besides Windows have (Wine has none
// either). Without a substitute Qt falls back to the system's default face, whose width may
// differ enough to wrap the label elsewhere. Not a defect of Qt so much as of what it is given;
// seen with Qt 6.4.2 and 6.8.2 on Debian and under Wine, and needed wherever "Segoe UI" is
// missing.
#pragma once

namespace vantrel {

// The faces nearest to Segoe UI in width (Selawik, Liberation Sans, Arial) stand in for it,
// before the system's default sans face.
void substituteMissingFonts();

} // namespace vantrel
