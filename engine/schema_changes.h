// The statements that change the connected file's tables: CREATE TABLE and INDEX, ALTER
// TABLE's ADD, ALTER and DROP COLUMN, DROP TABLE and INDEX. Each takes effect whole or not
// at all, and throws Error naming what failed.
//
// A column changes its type, where the stored values stay valid (a wider text, a wider
// whole number, ...), by a rewrite of the table's definition alone, after a check of the
// data where the column narrows; otherwise by a copy of the table with every value
// converted, each row under its own rowid. A column is added by a rewrite too, its one
// value for the existing rows checked once.
#ifndef VANDREL_ENGINE_SCHEMA_CHANGES_H_
#define VANDREL_ENGINE_SCHEMA_CHANGES_H_

#include "engine/ast.h"
#include "engine/connection.h"

namespace engine {

void CreateTable(Connection& connection, const sql::CreateTable& create);
void CreateIndex(Connection& connection, const sql::CreateIndex& index);
void AddColumn(Connection& connection, const sql::AddColumn& add);
void AlterColumn(Connection& connection, const sql::AlterColumn& alter);
void DropColumn(Connection& connection, const sql::DropColumn& drop);
void DropTable(Connection& connection, const sql::DropTable& drop);
void DropIndex(Connection& connection, const sql::DropIndex& drop);

}  // namespace engine

#endif  // VANDREL_ENGINE_SCHEMA_CHANGES_H_
