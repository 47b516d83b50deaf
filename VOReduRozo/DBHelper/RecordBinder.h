#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "Util/CoreLog.h"
#include "VOReduRozo/DBHelper/ColumnTable.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"

// Moves values between a statement and a record by walking the table's columns. The database
// calls throw sqlite3x::database_error; the record classes catch it.

// A column whose type code no case knows: its value is neither bound nor read.
inline void LogUnknownColumnType(const char* accessor_file) {
  LogPrintfW(accessor_file, core_log::kLogModuleLumo, L"Should not be here!");
}

// Binds the record's columns as parameters 1..k in column order: every column when `all`,
// else those whose bit is in `mask`. Returns k, so the caller binds the key as k + 1.
//
// Texts go as UTF-16, the encoding the store's files keep them in (they are made by a UTF-16
// open), so SQLite stores them without converting.
//
// With `inPlace` nothing is copied into the statement: the record's texts and blobs are bound
// where they lie, and the record must outlive the statement's run. Columns in `unbound` keep
// their parameter number but are left for the caller to bind.
template <class Record>
int BindRecord(sqlite3x::DbCommand& command, const TableDef<Record>& table, const Record& record,
               uint32_t mask, bool all, bool inPlace = false, uint32_t unbound = 0) {
  int parameter = 0;
  for (size_t i = 0; i < table.count; ++i) {
    const ColumnEntry& column = table.columns[i];
    if (!all && !(mask & column.mask)) continue;
    ++parameter;
    if (column.mask & unbound) continue;
    const void* field = table.fields[i].cget(record);
    switch (column.type) {
      case kColumnBool:
      case kColumnInt32:
        command.Bind(parameter, static_cast<int64_t>(*static_cast<const int32_t*>(field)));
        break;
      case kColumnBlob:  // always the full width
        if (inPlace) {
          command.BindBlobInPlace(parameter, field, column.size);
        } else {
          command.Bind(parameter, field, column.size);
        }
        break;
      case kColumnSmallInt:
        command.Bind(parameter, static_cast<int64_t>(*static_cast<const uint16_t*>(field)));
        break;
      case kColumnInt:  // zero-extended: 2^31 and above stay positive in the file
        command.Bind(parameter, static_cast<int64_t>(*static_cast<const uint32_t*>(field)));
        break;
      case kColumnBigInt:
        command.Bind(parameter, static_cast<int64_t>(*static_cast<const uint64_t*>(field)));
        break;
      case kColumnText: {
        const std::wstring& text = *static_cast<const std::wstring*>(field);
        if (inPlace) {
          command.BindTextInPlace(parameter, text.data(), text.size());
        } else {
          command.Bind(parameter, text);
        }
        break;
      }
      default:  // the parameter keeps its number and stays NULL
        LogUnknownColumnType(table.accessor_file);
        break;
    }
  }
  return parameter;
}

// Reads the current row ("select *", so result columns are in table order) into the record.
// A blob longer than its field is cut to the field; a shorter one leaves the rest as it was.
template <class Record>
void ReadRecord(const sqlite3x::DbReader& reader, const TableDef<Record>& table, Record& record) {
  for (size_t i = 0; i < table.count; ++i) {
    const ColumnEntry& column = table.columns[i];
    const int index = static_cast<int>(i);
    void* field = table.fields[i].get(record);
    switch (column.type) {
      case kColumnBool:
      case kColumnInt32:
        *static_cast<int32_t*>(field) = reader.GetInt(index);
        break;
      case kColumnBlob:
        reader.CopyBlob(index, field, column.size);
        break;
      case kColumnSmallInt:
        *static_cast<uint16_t*>(field) = static_cast<uint16_t>(reader.GetInt64(index));
        break;
      case kColumnInt:
        *static_cast<uint32_t*>(field) = static_cast<uint32_t>(reader.GetInt64(index));
        break;
      case kColumnBigInt:
        *static_cast<uint64_t*>(field) = static_cast<uint64_t>(reader.GetInt64(index));
        break;
      case kColumnText: {
        size_t units = 0;
        const wchar_t* text = reader.GetText(index, &units);
        std::wstring* out = static_cast<std::wstring*>(field);
        out->resize(units);  // storage reused when the record is
        // SQLite's texts need not be aligned: copied as bytes.
        if (units) std::memcpy(&(*out)[0], text, units * sizeof(wchar_t));
        break;
      }
      default:  // the field keeps its value
        LogUnknownColumnType(table.accessor_file);
        break;
    }
  }
}

// Copies the columns selected by `mask` from one record to another (blobs byte for byte).
template <class Record>
void CopyColumns(const TableDef<Record>& table, const Record& from, Record& to, uint32_t mask) {
  for (size_t i = 0; i < table.count; ++i) {
    const ColumnEntry& column = table.columns[i];
    if (!(mask & column.mask)) continue;
    const void* source = table.fields[i].cget(from);
    void* target = table.fields[i].get(to);
    switch (column.type) {
      case kColumnBool:
      case kColumnInt32:
        *static_cast<int32_t*>(target) = *static_cast<const int32_t*>(source);
        break;
      case kColumnBlob:
        for (uint32_t b = 0; b < column.size; ++b)
          static_cast<uint8_t*>(target)[b] = static_cast<const uint8_t*>(source)[b];
        break;
      case kColumnSmallInt:
        *static_cast<uint16_t*>(target) = *static_cast<const uint16_t*>(source);
        break;
      case kColumnInt:
        *static_cast<uint32_t*>(target) = *static_cast<const uint32_t*>(source);
        break;
      case kColumnBigInt:
        *static_cast<uint64_t*>(target) = *static_cast<const uint64_t*>(source);
        break;
      case kColumnText:
        *static_cast<std::wstring*>(target) = *static_cast<const std::wstring*>(source);
        break;
      default:
        break;
    }
  }
}
