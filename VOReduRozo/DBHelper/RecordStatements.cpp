#include "VOReduRozo/DBHelper/RecordStatements.h"

std::wstring BuildCreateSql(const wchar_t* table, const ColumnEntry* columns, size_t count) {
  std::wstring text = L"create table IF NOT EXISTS ";
  text += table;
  text += L"(";
  for (size_t i = 0; i < count; ++i) {
    if (i) text += L",";
    text += columns[i].name;
    text += L" ";
    text += columns[i].declaration;
  }
  text += L")";
  return text;
}

std::wstring BuildInsertSql(const wchar_t* table, const ColumnEntry* columns, size_t count) {
  std::wstring text = L"insert into ";
  text += table;
  text += L"(";
  for (size_t i = 0; i < count; ++i) {
    if (i) text += L",";
    text += columns[i].name;
  }
  text += L") values(";
  for (size_t i = 0; i < count; ++i) text += i ? L",?" : L"?";
  text += L");";
  return text;
}

std::wstring BuildUpdateSql(const wchar_t* table, const wchar_t* key, const ColumnEntry* columns,
                            size_t count, uint32_t mask) {
  std::wstring text = L"update ";
  text += table;
  text += L" set ";
  bool first = true;
  for (size_t i = 0; i < count; ++i) {
    if (!(mask & columns[i].mask)) continue;
    if (!first) text += L",";
    first = false;
    text += columns[i].name;
    text += L"=?";
  }
  text += L" where ";
  text += key;
  text += L"=?;";
  return text;
}
