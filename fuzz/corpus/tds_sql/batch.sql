begin tran
create table wfpc_file (file_name varchar(30), useafter datetime)
insert into wfpc_file values ('a''b', 'Feb 4 2002')
/* comment */ select @@trancount, @@rowcount, @@spid, object_id('wfpc_file') -- done
update wfpc_file set useafter = "bad date" where file_name = "x""y"
commit tran
use kelm_ops
set textsize 100
select [odd name] from t where x = 0x1f and y = 1.5e3; exec sp_who
