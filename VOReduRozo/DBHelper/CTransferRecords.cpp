#include "VOReduRozo/DBHelper/CTransferRecords.h"

CUploadFileInfo::CUploadFileInfo(sqlite3x::DbConnection* connection)
    : table_(connection, kUploadFileInfoTable, &UploadFileRecord::strLocalUploadPath, sql::kSelectUpload,
             sql::kDeleteUpload, sql::kDeleteAllUploads,
             {"AddUploadFileRecord : Exception Occured: %s", "CUploadFileInfo : Exception Occured: %s",
              "SetUploadFileRecord : Exception Occured: %s", "DelUploadFileRecord : Exception Occured: %s",
              "DelAllUploadFileRecord : Exception Occured: %s"}) {}

CDownloadFileInfo::CDownloadFileInfo(sqlite3x::DbConnection* connection)
    : table_(connection, kDownloadFileInfoTable, &DownloadFileRecord::strLocalDownloadPath,
             sql::kSelectDownload, sql::kDeleteDownload, sql::kDeleteAllDownloads,
             {"AddDownloadFileRecord : Exception Occured: %s", "GetDownloadFileRecord : Exception Occured: %s",
              "SetDownloadFileRecord : Exception Occured: %s", "DelDownloadFileRecord : Exception Occured: %s",
              "DelAllDownloadFileRecord : Exception Occured: %s"}) {}
