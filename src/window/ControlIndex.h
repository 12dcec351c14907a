#pragma once

// The elements of the window's control arrays by name. Each array keeps its classic name and its
// indices (a control's objectName ends in its index), so these are plain numbers with names.

namespace shrinkle::window {

/// `btn_main`
namespace MainButton {
enum : int { Browse, SaveAs, Exit, CrunchNow };
}

/// `fra_frame`, and `pic_menu`, whose element i shows page i.
namespace Page {
enum : int { Files, Crunching, About, Download };
}

/// `chk_options`; the third is never offered.
namespace Option {
enum : int { LineBreaks, Tabs, Spaces };
}

/// `pic_pics`
namespace Picture {
enum : int { Tile, ProgramIcon, Banner };
}

/// `lbl_labels`
namespace PageLabel {
enum : int { OpenFile, SaveFile, UserOptions, TopComments, Example };
}

/// `lbl_aboutprogramname`
namespace AboutLabel {
enum : int { ProgramName, Platform };
}

/// `mylink`
namespace SiteLink {
enum : int { Website, Email };
}

/// `lbl_download`
namespace DownloadLink {
enum : int { FirstMirror, SecondMirror, WebPage };
}

} // namespace shrinkle::window
