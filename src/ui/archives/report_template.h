#pragma once
// The built-in report template ("REPORT"): an HTML page with the table block
// <DATATABLE>...</DATATABLE> repeated per meter page, the header cell block
// <HEADERCELL> per column, the row block <DATAROW> per record and in it the
// cell block <DATACELL> per column; placeholders [*NAME*], [*HEADER*],
// [*DATA*] and [*NOW*].
namespace tarn::ui {

inline constexpr const char* kReportTemplate = R"(<html lang="lt">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1257">
<title>Data report</title>
<style>
p.name { text-align: center; font-weight: bold; }
table.data { margin-left: auto; margin-right: auto; border-collapse: collapse; }
td.head { background: #FFFF00; font-weight: bold; font-size: 11pt; border: solid 1pt #000000; padding: 2pt 4pt; }
td.cell { font-size: 11pt; border: solid 1pt #000000; border-top: none; padding: 2pt 4pt; }
p.now { font-size: 11pt; }
</style>
</head>
<body>
<DATATABLE>
<p class="name">[*NAME*]</p>
<p>&nbsp;</p>
<table class="data">
<tr><HEADERCELL><td class="head">[*HEADER*]</td></HEADERCELL></tr>
<DATAROW><tr><DATACELL><td class="cell">[*DATA*]</td></DATACELL></tr>
</DATAROW></table>
<p align="center">&nbsp;</p>
<p align="center">&nbsp;</p>
<p align="center">&nbsp;</p>
</DATATABLE>
<p class="now">[*NOW*]</p>
</body>
</html>
)";

}  // namespace tarn::ui
